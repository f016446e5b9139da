// CP932 bytes of a UTF-8 literal, for tests that compare what the program shows.
#pragma once

#include <stdexcept>
#include <string>

#include "text/encoding.h"

namespace tovik::testing {

inline std::string Sjis(const std::string& utf8) {
  auto cp932 = Utf8ToCp932(utf8);
  if (!cp932) throw std::invalid_argument("no CP932 form: " + utf8);
  return *cp932;
}

}  // namespace tovik::testing
