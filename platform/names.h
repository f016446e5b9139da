// DOS 8.3 names, short aliases for host names, and DOS wildcard matching. Pure functions.
#pragma once

#include <string>

namespace tovik::platform {

// Single-byte characters that a DOS file name cannot hold: controls, the blank and
// "*+,/:;<=>?[\]|; a dot only as the separator.
bool IsForbiddenInName(unsigned char c);

// True when the CP932 name is a valid DOS 8.3 name as it stands (after ASCII upper-casing):
// base 1-8 bytes, optional extension 1-3 bytes, no forbidden characters (controls, blank,
// the double quote and *+,/:;<=>?[\]|), no second dot, no cut double-byte character. A trail
// byte is never taken for "." or a forbidden character.
//
// How host names become DOS names (every directory search and lookup): the names of a
// directory are taken in DOS order (host names bytewise); a name valid as 8.3 after
// conversion to CP932 shows as its upper-case form, unless an earlier name already shows so
// (two names differing in case only); every other name gets the alias with the lowest number
// that no 8.3 name of the directory and no earlier alias holds.
bool IsValid83(const std::string& cp932Name);

// Upper-cased 8.3 form of a valid name ("readme.txt" -> "README.TXT").
std::string Upper83(const std::string& cp932Name);

// Alias stem for a name that is not 8.3 or not CP932: the first six usable characters of the
// base, "~", the number, "." and the first three characters of the extension ("LONGFI~1.HTM").
// `cp932Name` is the name converted as far as it goes (unconvertible characters become "_").
// Leading dots are skipped; characters a DOS name cannot hold are left out ("+,;=[]" become
// "_"); a longer number shortens the base so that it still fits 8 bytes ("LONGF~12.HTM").
std::string MakeAlias(const std::string& cp932Name, int number);

// DOS wildcard match of an 8.3 name against a pattern: both split into 8 + 3 fields, "*" fills
// the rest of its field with "?", "?" matches any character or the end, ASCII letters compare
// without case; "*.*" matches every name, "." and ".." included. A field longer than 8 (3)
// bytes is cut; "?" stands for a whole double-byte character.
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace tovik::platform
