// DOS 8.3 names, short aliases for host names, and DOS wildcard matching. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::platform {

// Single-byte characters that a DOS file name cannot hold: controls, the blank and
// "*+,/:;<=>?[\]|; a dot only as the separator.
bool IsForbiddenInName(unsigned char c);

// True when the CP932 name is a valid DOS 8.3 name as it stands (after ASCII upper-casing):
// base 1-8 bytes, optional extension 1-3 bytes, no forbidden characters (controls, blank,
// the double quote and *+,/:;<=>?[\]|), no second dot, no cut double-byte character. A trail
// byte is never taken for "." or a forbidden character.
bool IsValid83(const std::string& cp932Name);

// Upper-cased 8.3 form of a valid name ("readme.txt" -> "README.TXT").
std::string Upper83(const std::string& cp932Name);

// How host names become DOS names (every directory search and lookup, so the walk and the
// lister, two processes, name every file alike). A name valid as 8.3 once converted to CP932
// shows as its upper-case form, unless a name before it in byte order already shows so (two
// names differing in case only). Every other name shows under an alias made from the host name
// alone, never from the other names or from what the process met before:
//
//   the first characters of the base, at most 3 bytes ("READMEFIRSTB" gives "REA"), "~",
//   the hash of the whole host name in base 36 (0-9, A-Z), as many digits as fill 8 bytes,
//   then "." and the first three bytes of the extension: "Readme first b.html" ->
//   "REA~" + 4 digits + ".HTM".
//
// The hash is 32-bit FNV-1a over the host name's bytes as the host stores them (UTF-8), taken
// modulo 36 to the power of the digit count; it is the same on every machine and in every run,
// and card files hold the aliases, so it must never change. Only a true collision inside one
// directory moves an alias: a real 8.3 name keeps its name, and of aliased names giving the
// same alias the one first in byte order keeps it; each later one takes salt 1, 2, ... until
// its alias is free. Hence an alias stays with its host file while the directory changes
// around it, except when a new 8.3 name equals it or a new name before it in byte order gives
// the same alias; a salted alias may also fall back when the name it gave way to goes.

// The alias hash of a host name: FNV-1a 32 over its bytes, for salt > 0 continued over a zero
// byte (which no host name holds) and the salt's decimal digits.
std::uint32_t AliasHash(const std::string& hostName, int salt = 0);

// The alias of a name with the given hash. `cp932Name` is the host name converted as far as it
// goes (unconvertible characters already "_"). Leading dots are skipped; blanks and dots are
// left out; "+,;=[]" become "_" and other characters a DOS name cannot hold are left out; a
// double-byte character that would pass the 3 bytes of the prefix or of the extension is left
// out whole (a shorter prefix leaves room for one hash digit more).
std::string MakeAlias(const std::string& cp932Name, std::uint32_t hash);

// DOS wildcard match of an 8.3 name against a pattern: both split into 8 + 3 fields, "*" fills
// the rest of its field with "?", "?" matches any character or the end, ASCII letters compare
// without case; "*.*" matches every name, "." and ".." included. A field longer than 8 (3)
// bytes is cut; "?" stands for a whole double-byte character.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// The same pattern taken apart once, for testing many names against it (a search over a
// catalogue): Matches(name) is WildcardMatch(pattern, name).
class Wildcard {
 public:
  explicit Wildcard(const std::string& pattern);
  bool Matches(std::string_view name) const;

  // One field of a name or pattern, as characters: a byte (ASCII letters in upper case) or the
  // two bytes of a double-byte character as one number; `star` means "?" to the field's end.
  struct Field {
    std::array<std::uint16_t, 8> chars{};
    std::size_t count = 0;
    bool star = false;
  };

 private:
  Field base_, ext_;
  std::optional<char> firstByte_;  // the pattern's first character when it is one byte
};

}  // namespace tovik::platform
