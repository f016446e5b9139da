// Stands in for the fixed screens until app/screens.cpp is part of the build; weak, so that
// the real one wins as soon as it is linked.
#include "app/screens.h"

namespace tovik {
__attribute__((weak)) void ClearMessageArea() {}
}  // namespace tovik
