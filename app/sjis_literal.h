// The program's own texts are written as UTF-8 literals in the sources and shown as CP932.
#pragma once

#include <string>

#include "text/encoding.h"

namespace tovik {

// CP932 bytes of a UTF-8 literal. The literals are the program's own and all have a CP932
// form; a literal without one would come back unchanged rather than lost.
inline std::string Sjis(const char* utf8) {
  std::optional<std::string> cp932 = Utf8ToCp932(utf8);
  return cp932 ? *cp932 : std::string(utf8);
}

}  // namespace tovik
