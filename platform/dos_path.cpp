#include "platform/dos_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/drive.h"
#include "platform/host_dir.h"
#include "platform/names.h"
#include "text/encoding.h"
#include "text/sjis.h"

namespace tovik::platform {
namespace {

using detail::DirHandle;
using detail::HostEntry;
using detail::HostListing;
using detail::JoinHost;
using detail::KeptResolution;
using detail::Level;
using detail::ResolvedPath;
using detail::Step;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

void AppendComponent(std::string& path, const std::string& name) {
  path += '\\';
  path += name;
}

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Components of a DOS path between separators; a trail byte 0x5C is no separator.
std::vector<std::string> SplitComponents(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (IsLeadByte(c) && i + 1 < s.size()) {
      cur += s[i];
      cur += s[++i];
    } else if (IsSeparator(s[i])) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += s[i];
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

// "/a/./b/../c" -> "/a/c"; relative paths are taken from the working directory.
std::string detail::NormalizeHost(const std::string& path) {
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    abs = JoinHost(ec ? "/" : cwd, path);
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < abs.size()) {
    std::size_t j = abs.find('/', i);
    if (j == std::string::npos) j = abs.size();
    std::string part = abs.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

namespace {

using detail::NormalizeHost;

bool IsBelow(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// A host location as a drive and the host names below that drive's root.
struct HostLocation {
  char drive = 'C';
  std::string root = "/";
  std::vector<std::string> names;
};

bool LocateIn(const std::string& path, bool canonical, HostLocation& out) {
  std::size_t best = 0;
  bool found = false;
  DriveTable& table = Drives();
  for (char d = 'A'; d <= 'Z'; ++d) {
    // The default C: (the host root) is the fallback, not a match.
    if (!table.MappingOf(d)) continue;
    std::optional<std::string> root = table.RootOf(d);
    if (!root) continue;
    std::string r = *root;
    if (canonical) {
      std::error_code ec;
      r = std::filesystem::weakly_canonical(r, ec).string();
      if (ec || r.empty()) continue;
    }
    if (IsBelow(path, r) && (!found || r.size() > best)) {
      found = true;
      best = r.size();
      out.drive = d;
      out.root = r;
    }
  }
  return found;
}

HostLocation Locate(const std::string& hostPath) {
  HostLocation loc;
  std::string path = NormalizeHost(hostPath);
  if (!LocateIn(path, false, loc)) {
    std::error_code ec;
    std::string canon = std::filesystem::weakly_canonical(path, ec).string();
    if (!ec && !canon.empty() && LocateIn(canon, true, loc)) {
      path = canon;
    } else {
      loc.drive = 'C';
      loc.root.assign(1, '/');
    }
  }
  std::string below = loc.root == "/" ? path : path.substr(loc.root.size());
  for (const std::string& part : SplitComponents(below)) loc.names.push_back(part);
  return loc;
}

// Whether `name` is there in the directory open as dirFd, or at dir when dirFd is AT_FDCWD;
// `maybeDir` is cleared for what can never be opened as a directory (a link may lead to one).
bool ThereIn(int dirFd, const std::string& dir, const std::string& name, bool* maybeDir = nullptr) {
  struct stat st;
  const std::string path = dirFd == AT_FDCWD ? JoinHost(dir, name) : name;
  if (::fstatat(dirFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (maybeDir) *maybeDir = S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
  return true;
}

// A name in a directory that cannot be listed: the component as written, else in lower case.
std::optional<std::string> FindUnlisted(int dirFd, const std::string& dir,
                                        const std::string& component) {
  std::optional<std::string> utf8 = Cp932ToUtf8(component);
  if (!utf8) return std::nullopt;
  std::string lower = *utf8;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const std::string& name : {*utf8, lower})
    if (ThereIn(dirFd, dir, name)) return name;
  return std::nullopt;
}

// Of the host names that differ from an 8.3 name in case only, the first in DOS order holds
// that name and the others get aliases. Upper case sorts first, so trying the case forms in
// DOS order finds that holder with a few lstat calls instead of a listing. Only for ASCII
// names without "~": no other host name converts to the same 8.3 name. nullopt when no form
// exists among those tried.
constexpr unsigned kCaseProbes = 8;

std::optional<std::string> FirstCaseForm(int dirFd, const std::string& dir, const std::string& name,
                                         bool* maybeDir = nullptr) {
  if (name.find('~') != std::string::npos || !IsValid83(name)) return std::nullopt;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) return std::nullopt;
    if (IsLetter(name[i])) letters.push_back(i);
  }
  const std::string upper = Upper83(name);
  const std::uint64_t forms = std::uint64_t{1} << letters.size();
  for (std::uint64_t mask = 0; mask < forms && mask < kCaseProbes; ++mask) {
    // The first letter is the highest bit, so counting up walks the forms in DOS order.
    std::string form = upper;
    for (std::size_t j = 0; j < letters.size(); ++j)
      if (mask & (std::uint64_t{1} << (letters.size() - 1 - j)))
        form[letters[j]] = char(form[letters[j]] - 'A' + 'a');
    if (ThereIn(dirFd, dir, form, maybeDir)) return form;
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

std::optional<std::string> DriveRoot(char drive, IoError* err) {
  std::optional<std::string> root = Drives().RootOf(UpperLetter(drive));
  if (!root) {
    if (err) *err = IoError::PathNotFound;
    return std::nullopt;
  }
  struct stat st;
  if (::stat(root->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (err) *err = IoError::NotReady;
    return std::nullopt;
  }
  return root;
}

namespace {

// A walk resolves the directory it is in, then the ones below it, then that directory again:
// a few kept resolutions serve it, and one serves the work directory between its steps.
constexpr std::size_t kKeptResolutions = 4;

std::size_t CommonSteps(const KeptResolution& kept, const std::vector<Step>& steps) {
  std::size_t n = 0;
  while (n < kept.steps.size() && n < steps.size() && kept.steps[n] == steps[n]) ++n;
  return n;
}

bool SameDirectory(const DirHandle& handle, const Level& level, struct stat& st) {
  return ::fstat(handle.fd(), &st) == 0 && st.st_dev == level.dev && st.st_ino == level.ino;
}

// The steps of a path from its drive's root: the host names of the working directory for a
// path relative to it, then the components. A ".." drops the step before it, as it drops what
// was found for that step.
std::vector<Step> StepsOf(const std::vector<std::string>& hostNames, const std::string& rest) {
  std::vector<Step> steps;
  for (const std::string& h : hostNames) steps.push_back({h, true});
  for (const std::string& c : SplitComponents(rest)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!steps.empty()) steps.pop_back();
      continue;
    }
    steps.push_back({c, false});
  }
  return steps;
}

// What one step finds in the directory open as fd (AT_FDCWD: reached by hostPath): its host
// name and DOS name, nullopt when it is not there. A step of the working directory matches its
// host name only. `maybeDir` is cleared when the probe found a file that is no directory.
// `known`: the status of fd when the caller has just taken it, else nullptr.
std::optional<std::string> LookUp(HostDirectoryDrive& drive, DirHandle& handle, int& fd,
                                  const std::string& hostPath, const struct stat* known,
                                  const Step& step, std::string& dosName, bool& maybeDir) {
  const auto& [part, isHost] = step;
  maybeDir = true;
  const HostListing* listing = known ? drive.Kept(*known, hostPath) : drive.Kept(fd, hostPath);
  if (!listing) {
    // No listing at hand: a few probes may stand in for making one.
    std::optional<std::string> first = FirstCaseForm(fd, hostPath, part, &maybeDir);
    if (first && (!isHost || *first == part)) {
      dosName = Upper83(part);
      return first;
    }
    maybeDir = true;
    listing = drive.ListThrough(handle, hostPath);
    fd = handle ? handle.fd() : AT_FDCWD;
  }
  if (listing) {
    const HostEntry* entry = nullptr;
    if (isHost) {
      entry = listing->FindHostName(part);
    } else {
      entry = listing->Find(part);
    }
    if (!entry) return std::nullopt;
    dosName = entry->dosName;
    maybeDir = entry->maybeDir;
    return entry->hostName;
  }
  if (isHost) return std::nullopt;
  // A directory that may be searched but not read: only names tried one by one can be found,
  // as written or in lower case.
  std::optional<std::string> name = FindUnlisted(fd, hostPath, part);
  if (name) dosName = Upper83(part);
  return name;
}

}  // namespace

std::optional<ResolvedPath> Resolve(const std::string& dosPath, IoError* err) {
  ResolvedPath out;
  char drive = DriveOf(dosPath);
  std::string rest = drive ? dosPath.substr(2) : dosPath;
  bool rooted = !rest.empty() && IsSeparator(rest[0]);

  std::vector<std::string> hostNames;  // below the root
  std::optional<std::string> root;
  if (!rooted && (drive == 0 || drive == CurrentDrive())) {
    // The working directory is the current directory of the current drive. Its root is the
    // host directory it was found under (the host root when it lies outside every drive).
    std::error_code ec;
    HostLocation cwd = Locate(std::filesystem::current_path(ec).string());
    if (drive == 0 || cwd.drive == drive) {
      drive = cwd.drive;
      hostNames = cwd.names;
      root = cwd.root;
    }
  }
  if (drive == 0) drive = CurrentDrive();
  // The walk finds out whether the root is there: it opens it, or a directory below it.
  if (!root) root = Drives().RootOf(drive);
  if (!root) {
    if (err) *err = IoError::PathNotFound;
    return std::nullopt;
  }
  out.drive = drive;
  out.root = *root;
  HostDirectoryDrive& owner = Drives().HostDriveAt(drive, out.root);
  return owner.Walk(std::move(out), StepsOf(hostNames, rest), err);
}

}  // namespace detail

using detail::CommonSteps;
using detail::HostNameToCp932;
using detail::kKeptResolutions;
using detail::LookUp;
using detail::OpenDirHandle;
using detail::SameDirectory;

KeptResolution* HostDirectoryDrive::Nearest(const std::string& root, const std::vector<Step>& steps,
                                            std::size_t& shared) {
  KeptResolution* from = nullptr;
  shared = 0;
  for (KeptResolution& kept : resolutions_) {
    if (kept.root != root) continue;
    std::size_t n = CommonSteps(kept, steps);
    if (n > shared) shared = n, from = &kept;
  }
  return from;
}

std::optional<ResolvedPath> HostDirectoryDrive::Walk(ResolvedPath out,
                                                     const std::vector<Step>& steps, IoError* err) {
  out.owner = this;
  // Start from the deepest directory a kept resolution shares with this path, while its host
  // path still leads there.
  std::size_t shared = 0;
  KeptResolution* from = Nearest(out.root, steps, shared);
  DirHandle handle;
  // The status of `handle` as just taken, which the lookup in it needs too.
  struct stat current {};
  bool known = false;
  std::vector<Level> levels;
  std::vector<std::size_t> hostEnds;
  std::string hostPath = out.root;
  if (from) {
    const std::string prefix = from->hostPath.substr(0, from->hostEnds[shared - 1]);
    handle = OpenDirHandle(AT_FDCWD, prefix);
    if (handle && SameDirectory(handle, from->levels[shared - 1], current)) {
      known = true;
      levels.assign(from->levels.begin(), from->levels.begin() + std::ptrdiff_t(shared));
      hostEnds.assign(from->hostEnds.begin(), from->hostEnds.begin() + std::ptrdiff_t(shared));
      hostPath = prefix;
    } else {
      shared = 0;
    }
  }
  if (shared == 0) {
    handle = OpenDirHandle(AT_FDCWD, out.root);
    struct stat st;
    if (!handle && (::stat(out.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      if (err) *err = IoError::NotReady;
      return std::nullopt;
    }
  }
  for (const Level& level : levels) out.dosNames.push_back(level.dosName);

  // Every step is looked up in the directory the step before opened; once one is missing,
  // the rest only keep their names.
  bool allExist = true;
  bool reaching = true;  // every step so far reached a directory, kept as a level
  for (std::size_t i = shared; i < steps.size(); ++i) {
    // Without a handle (none free, say) the directory is reached by its host path.
    int fd = handle ? handle.fd() : AT_FDCWD;
    std::string dosName;
    std::optional<std::string> found;
    bool maybeDir = true;
    if (allExist)
      found = LookUp(*this, handle, fd, hostPath, known && handle ? &current : nullptr, steps[i],
                     dosName, maybeDir);
    known = false;
    std::string hostName;
    if (found) {
      hostName = *found;
    } else {
      allExist = false;
      const auto& [part, isHost] = steps[i];
      std::optional<std::string> utf8 = isHost ? part : Cp932ToUtf8(part);
      if (!utf8) {
        if (err) *err = IoError::Other;
        return std::nullopt;
      }
      hostName = *utf8;
      dosName = Upper83(isHost ? HostNameToCp932(part) : part);
    }
    hostPath = JoinHost(hostPath, hostName);
    out.dosNames.push_back(dosName);
    // A file the probe saw is opened by its path alone: trying it as a directory only fails.
    handle =
        found && maybeDir ? OpenDirHandle(fd, fd == AT_FDCWD ? hostPath : hostName) : DirHandle();
    reaching = reaching && bool(handle);
    if (reaching) {
      Level level{hostName, dosName};
      if (::fstat(handle.fd(), &current) == 0) {
        level.dev = current.st_dev, level.ino = current.st_ino;
        known = true;
      }
      levels.push_back(std::move(level));
      hostEnds.push_back(hostPath.size());
    }
  }
  out.complete = allExist;
  out.host = hostPath;
  if (allExist) out.handle = std::move(handle);
  Keep(from, shared, out, steps, std::move(levels), std::move(hostEnds));
  return out;
}

// Keeps the directories a resolution reached, unless a kept resolution already holds them all.
void HostDirectoryDrive::Keep(KeptResolution* from, std::size_t shared, const ResolvedPath& out,
                              const std::vector<Step>& steps, std::vector<Level> levels,
                              std::vector<std::size_t> hostEnds) {
  auto toFront = [&] {
    std::rotate(resolutions_.begin(), resolutions_.begin() + (from - resolutions_.data()),
                resolutions_.begin() + (from - resolutions_.data()) + 1);
  };
  if (from && shared == levels.size() && shared == from->levels.size()) {
    toFront();
    return;
  }
  if (levels.empty()) return;
  KeptResolution kept;
  kept.root = out.root;
  kept.steps.assign(steps.begin(), steps.begin() + std::ptrdiff_t(levels.size()));
  kept.levels = std::move(levels);
  kept.hostEnds = std::move(hostEnds);
  kept.hostPath = out.host.substr(0, kept.hostEnds.back());
  if (from && shared == from->levels.size()) {
    *from = std::move(kept);  // the same directories and more below them
    toFront();
  } else {
    if (resolutions_.size() >= kKeptResolutions) resolutions_.pop_back();
    resolutions_.insert(resolutions_.begin(), std::move(kept));
  }
}

void HostDirectoryDrive::Forget(const std::string& hostDir) {
  listings_.erase(hostDir);
  std::erase_if(resolutions_,
                [&](const KeptResolution& k) { return IsBelow(k.hostPath, hostDir); });
}

char CurrentDrive() {
  return 'C';
}

char DriveOf(const std::string& dosPath) {
  if (dosPath.size() >= 2 && dosPath[1] == ':' && IsLetter(dosPath[0]))
    return UpperLetter(dosPath[0]);
  return 0;
}

std::optional<std::string> ToHostPath(const std::string& dosPath, IoError* err) {
  const std::string_view prefix = kHostPathPrefix;
  if (dosPath.compare(0, prefix.size(), prefix) == 0) {
    std::optional<std::string> host = Cp932ToUtf8(dosPath.substr(prefix.size()));
    if (!host && err) *err = IoError::Other;
    return host;
  }
  std::optional<detail::ResolvedPath> r = detail::Resolve(dosPath, err);
  if (!r) return std::nullopt;
  return r->host;
}

std::optional<std::string> AliasedHostName(const std::string& dosPath) {
  std::optional<detail::ResolvedPath> r = detail::Resolve(dosPath, nullptr);
  if (!r || !r->complete || r->isRoot()) return std::nullopt;
  const std::string name = r->host.substr(r->host.find_last_of('/') + 1);
  const HostListing* listing = r->owner->List(AT_FDCWD, detail::HostParent(r->host));
  if (!listing) return std::nullopt;
  const detail::HostEntry* entry = listing->FindHostName(name);
  if (!entry || !entry->aliased) return std::nullopt;
  return detail::HostNameToCp932(name);
}

std::string FullPath(const std::string& dosPath) {
  IoError err = IoError::None;
  std::optional<detail::ResolvedPath> r = detail::Resolve(dosPath, &err);
  std::string out;
  if (r) {
    out = std::string{r->drive, ':'};
    for (const std::string& n : r->dosNames) AppendComponent(out, n);
  } else {
    // A drive that is missing or not ready: resolve the names alone.
    char drive = DriveOf(dosPath);
    std::string rest = drive ? dosPath.substr(2) : dosPath;
    std::vector<std::string> names;
    for (const std::string& c : SplitComponents(rest)) {
      if (c == ".") continue;
      if (c == "..") {
        if (!names.empty()) names.pop_back();
        continue;
      }
      names.push_back(Upper83(c));
    }
    out = std::string{drive ? drive : CurrentDrive(), ':'};
    for (const std::string& n : names) AppendComponent(out, n);
  }
  if (out.size() == 2) out += "\\";
  return out;
}

std::string AbsoluteHostPath(const std::string& hostPath) {
  return detail::NormalizeHost(hostPath);
}

std::string FromHostPath(const std::string& hostPath) {
  HostLocation loc = Locate(hostPath);
  HostDirectoryDrive& drive = Drives().HostDriveAt(loc.drive, loc.root);
  std::string out{loc.drive, ':'};
  std::string dir = loc.root;
  bool exists = true;
  for (const std::string& name : loc.names) {
    const HostListing* listing = exists ? drive.Kept(AT_FDCWD, dir) : nullptr;
    if (!listing && exists) {
      if (FirstCaseForm(AT_FDCWD, dir, name) == name) {
        AppendComponent(out, Upper83(name));
        dir = JoinHost(dir, name);
        continue;
      }
      listing = drive.List(AT_FDCWD, dir);
    }
    const detail::HostEntry* entry = nullptr;
    if (listing) {
      entry = listing->FindHostName(name);
    }
    if (entry) {
      AppendComponent(out, entry->dosName);
    } else {
      exists = false;
      AppendComponent(out, Upper83(detail::HostNameToCp932(name)));
    }
    dir = JoinHost(dir, name);
  }
  if (out.size() == 2) out += "\\";
  return out;
}

PathParts SplitPath(const std::string& dosPath) {
  PathParts p;
  std::string rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') {
    p.drive = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  std::size_t afterSep = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(rest[i])) && i + 1 < rest.size()) {
      ++i;
    } else if (IsSeparator(rest[i])) {
      afterSep = i + 1;
    }
  }
  p.dir = rest.substr(0, afterSep);
  std::string file = rest.substr(afterSep);
  if (file == "." || file == "..") {
    p.name = file;
    return p;
  }
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(file[i])) && i + 1 < file.size()) {
      ++i;
    } else if (file[i] == '.') {
      dot = i;
    }
  }
  p.name = file.substr(0, dot);
  if (dot != std::string::npos) p.ext = file.substr(dot);
  return p;
}

std::string MergePath(const PathParts& parts) {
  std::string out;
  if (!parts.drive.empty()) {
    out += parts.drive.substr(0, 1);
    out += ':';
  }
  out += parts.dir;
  if (!parts.dir.empty()) {
    int last = int(parts.dir.size()) - 1;
    if (!IsSeparator(parts.dir.back()) || InsideDoubleByte(parts.dir.c_str(), last)) out += '\\';
  }
  out += parts.name;
  if (!parts.ext.empty()) {
    if (parts.ext[0] != '.') out += '.';
    out += parts.ext;
  }
  return out;
}

std::string OwnExecutablePath() {
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return std::string();
  std::string dos = FromHostPath(exe);
  // Outside every drive the path is on C:, which names the host root only while C: is unmapped.
  std::optional<std::string> back = ToHostPath(dos);
  if (back && std::filesystem::equivalent(*back, exe, ec)) return dos;
  std::optional<std::string> cp932 = Utf8ToCp932(exe);
  return cp932 ? kHostPathPrefix + *cp932 : dos;
}

}  // namespace tovik::platform
