// Small rules on the target path and the wildcard text shared by the walk, the lister runs and
// the dialog.
#pragma once

#include <string>
#include <vector>

namespace tovik {

// True when the last character is a "\" or "/" of its own, not the trail byte of a double-byte
// character such as 0x83 0x5C.
bool EndsInSeparator(const std::string& path);

// The drive a target lies on: its own letter when the second character is ':', else the current
// drive; always upper case.
char TargetDrive(const std::string& targetPath);

// The blank-separated words of a WILDCARD text; empty when it holds none.
std::vector<std::string> SplitPatterns(const std::string& wildcard);

}  // namespace tovik
