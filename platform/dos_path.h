// The DOS world on the host: drives, DOS paths and their host counterparts.
//
// A DOS path is CP932 bytes with "\" or "/" as separators ("A:\SUB\FOO.LZH", "tmpcard.tvk").
// TOVIK_DRIVE_<letter> maps a drive letter to a host directory; C: is the host root unless
// mapped. A mapped drive whose directory is missing is not ready; an unmapped letter does not
// exist. A path without a drive letter is relative to the host's working directory, or to the
// root of the current drive (C:) when it starts with a separator. Lookup is case-insensitive per
// component against the 8.3 names and aliases that the directory search shows (names.h), then
// against the host names themselves (so that host-style values such as TMP=/home/me/My Work still
// work). "A:FOO" on a drive other than the current one is relative to that drive's root; ".." never
// climbs above a drive's root.
#pragma once

#include <optional>
#include <string>

#include "platform/errors.h"

namespace tovik::platform {

// The current drive letter ('C').
char CurrentDrive();

// Drive letter of a DOS path ("A:..." gives 'A', lower case raised); 0 when it has none.
char DriveOf(const std::string& dosPath);

// Host path of a DOS path. Every existing component is found case-insensitively; missing
// components (a file about to be created) keep their bytes converted to UTF-8. nullopt with
// `err` set when the drive does not exist or is not ready, or a name cannot be converted.
// The host form of OwnExecutablePath (kHostPathPrefix + a host path) is that host path.
std::optional<std::string> ToHostPath(const std::string& dosPath, IoError* err = nullptr);

// The host name of the file a DOS path names, in CP932 (characters CP932 cannot hold as "_"),
// when its directory shows it under an alias; nullopt when it shows under its own 8.3 name,
// when it is not there, and on drives that hold 8.3 names only (images).
std::optional<std::string> AliasedHostName(const std::string& dosPath);

// The absolute DOS form of a path: drive letter, colon, backslashes, "." and ".." resolved
// ("L:\FORUMX\LIB1.LST"). A host location outside every mapped drive is on C:.
std::string FullPath(const std::string& dosPath);

// DOS path (absolute form) of a host path, with 8.3 names or aliases per component.
std::string FromHostPath(const std::string& hostPath);

// A host path made absolute from the working directory, "." and ".." resolved by name.
std::string AbsoluteHostPath(const std::string& hostPath);

// fnsplit/fnmerge: drive ("A:"), directory ("\SUB\"), base name ("FOO"), extension (".LZH").
struct PathParts {
  std::string drive, dir, name, ext;
};
PathParts SplitPath(const std::string& dosPath);
std::string MergePath(const PathParts& parts);

// The running program's own executable as a DOS path (its real path, not argv[0]), so that
// the files beside it are found whatever the drives map to: on the drive that reaches it, or,
// when none does (C: mapped elsewhere), in the host form kHostPathPrefix + its host path in
// CP932. SplitPath and MergePath keep that form; only ToHostPath (and so File) resolves it.
inline constexpr char kHostPathPrefix[] = "\\\\?\\";
std::string OwnExecutablePath();

}  // namespace tovik::platform
