// Conversion between the program's CP932 (Shift-JIS) bytes and the host's UTF-8.
#pragma once

#include <optional>
#include <string>

namespace tovik {

// UTF-8 to CP932; nullopt when some character has no CP932 form or the input is not UTF-8.
std::optional<std::string> Utf8ToCp932(const std::string& utf8);
// CP932 to UTF-8; nullopt when the bytes are not valid CP932.
std::optional<std::string> Cp932ToUtf8(const std::string& cp932);
// CP932 to UTF-8 for display: invalid bytes become U+FFFD, never fails.
std::string Cp932ToUtf8Lossy(const std::string& cp932);
// CP932 to another character set (an iconv name such as nl_langinfo(CODESET) gives): bytes that
// have no form there become "?", never fails. An unknown charset gives UTF-8.
std::string Cp932ToCharsetLossy(const std::string& cp932, const char* charset);

// One code point as UTF-8 bytes.
std::string Utf8Of(char32_t c);

}  // namespace tovik
