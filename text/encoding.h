// Conversion between the program's CP932 (Shift-JIS) bytes and the host's UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// UTF-8 to CP932; nullopt when some character has no CP932 form or the input is not UTF-8.
std::optional<std::string> Utf8ToCp932(const std::string& utf8);
// CP932 to UTF-8; nullopt when the bytes are not valid CP932.
std::optional<std::string> Cp932ToUtf8(const std::string& cp932);
// CP932 to UTF-8 for display: invalid bytes become U+FFFD, never fails.
std::string Cp932ToUtf8Lossy(const std::string& cp932);
// Appends the UTF-8 of CP932 bytes to `out`, invalid bytes as U+FFFD (as Cp932ToUtf8Lossy);
// true when every byte was valid CP932 (as Cp932ToUtf8 would succeed).
bool AppendCp932AsUtf8(std::string& out, std::string_view cp932);
// UTF-8 to CP932 for names: each character that CP932 cannot hold, and each byte that starts
// no UTF-8 character, becomes one "_", so the result is always whole CP932. `exact` tells
// whether nothing was replaced.
std::string Utf8ToCp932Replacing(const std::string& utf8, bool* exact = nullptr);
// True when the bytes are UTF-8 throughout (ASCII included).
bool IsUtf8(const std::string& bytes);

// Opens the UTF-8 and CP932 converters of the run now instead of at their first use. iconv
// loads its modules on opening, which takes a free file descriptor; converting afterwards
// takes none, so the program opens them before it can run short of descriptors. False when
// one cannot be opened (the lossy UTF-8 conversion then still shows ASCII and half-width
// katakana).
bool OpenCp932Converters();

// One iconv conversion, opened once and kept.
class CharsetConverter {
 public:
  CharsetConverter(const char* to, const char* from);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  bool ok() const;
  // Converts `in` into `out`. On a sequence that is invalid or has no form in the target:
  // without `replacement` false; with it, that character (a CP932 double-byte one as a whole)
  // becomes `replacement` and the conversion goes on.
  bool Convert(const std::string& in, std::string& out, const std::string* replacement);

 private:
  void* cd_;  // iconv_t
};

// One code point as UTF-8 bytes.
std::string Utf8Of(char32_t c);

// One UTF-8 character: its code point and the bytes it takes.
struct Utf8Char {
  char32_t code;
  std::size_t length;
};
// The UTF-8 character that starts at bytes[at]; nullopt when none starts there: past the end,
// a stray or cut sequence, an overlong form, a surrogate, or beyond U+10FFFF.
std::optional<Utf8Char> Utf8CharAt(const std::string& bytes, std::size_t at = 0);

}  // namespace tovik
