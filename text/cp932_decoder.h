// CP932 to UTF-8 by table: the table is read once from a converter's own answers, so the
// mapping is exactly that converter's, and converting afterwards asks it nothing.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tovik {

class Cp932Decoder {
 public:
  // Converts CP932 bytes to UTF-8 with no replacement: false when they do not convert, `utf8`
  // then holding what came before the failure.
  using Probe = std::function<bool(const std::string& cp932, std::string& utf8)>;

  // Asks `probe` for every single byte and for every lead byte followed by every byte.
  explicit Cp932Decoder(const Probe& probe);

  enum class Result {
    kValid,    // every byte was valid CP932
    kInvalid,  // some bytes were not; each such character became one U+FFFD
    kUnknown,  // the bytes meet a conversion the table cannot hold; `out` is as it was
  };
  // Appends the UTF-8 of `cp932` to `out`. An invalid character becomes one U+FFFD and the
  // conversion goes on after it: after two bytes when a lead byte is followed by a trail byte,
  // else after one, so that a trail byte never turns up as an ASCII letter. Bytes below 0x80
  // are copied as they are.
  Result Append(std::string& out, std::string_view cp932) const;

  // How many bytes at the start are below 0x80.
  static std::size_t AsciiPrefix(std::string_view bytes);

 private:
  // An entry is a character's UTF-8 bytes, at most three as CP932 stays below U+10000,
  // followed by their number; these two numbers mark the entries that hold no character.
  using Entry = std::array<char, 4>;
  static constexpr char kInvalid = 0;
  static constexpr char kUnknown = 4;
  static constexpr Entry kReplacement = {'\xEF', '\xBF', '\xBD', 3};  // U+FFFD
  // The lead bytes 0x81-0x9F and 0xE0-0xFC.
  static constexpr std::size_t kLeadBytes = 0x9F - 0x81 + 1 + 0xFC - 0xE0 + 1;

  std::array<Entry, 256> single_;
  std::array<std::array<Entry, 256>, kLeadBytes> pair_;
  bool asciiIsItself_ = true;
};

}  // namespace tovik
