// The lister's version, as the program's start-up check asks for it.
#pragma once

namespace tovik::lister {

// "arkliz -v" ends with this status: the version 1.1 as one number.
inline constexpr int kVersionStatus = 11;
inline constexpr const char* kVersionText = "arkliz v1.1";

}  // namespace tovik::lister
