#include "platform/temporary_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host_dir.h"
#include "text/encoding.h"
#include "text/sjis.h"

namespace tovik::platform {
namespace {

// mkdtemp draws again on a name in use; a twin in case only is met seldom enough to try a few.
constexpr int kAttempts = 16;
constexpr char kRandomPart[] = "XXXXXX";

IoError ErrorOf(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return IoError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoError::AccessDenied;
    case ENOSPC:
    case EDQUOT:
      return IoError::DiskFull;
    case EMFILE:
    case ENFILE:
      return IoError::TooManyOpen;
    case ENAMETOOLONG:
      return IoError::NameTooLong;
    case EIO:
      return IoError::Io;
    default:
      return IoError::Other;
  }
}

std::optional<TemporaryDirectory> Failed(IoError* err, IoError e) {
  if (err) *err = e;
  return std::nullopt;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Whether a CP932 text ends in a separator (a trail byte 0x5C is none) or is a bare "X:".
bool EndsAsDirectory(const std::string& dos) {
  if (dos.size() == 2 && dos[1] == ':') return true;
  bool separator = false;
  for (std::size_t i = 0; i < dos.size(); ++i) {
    separator = false;
    if (IsLeadByte(static_cast<unsigned char>(dos[i])) && i + 1 < dos.size())
      ++i;
    else
      separator = IsSeparator(dos[i]);
  }
  return separator;
}

bool HasSeparator(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size())
      ++i;
    else if (IsSeparator(name[i]))
      return true;
  }
  return false;
}

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Removes what the directory open as dirFd holds. Entries are unlinked as they are, so a
// symbolic link goes without its target; only what is a directory when opened without following
// a link is entered.
void RemoveEntries(int dirFd) {
  std::vector<std::string> names;
  int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno != EISDIR) continue;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int sub = ::openat(dirFd, name.c_str(), kFlags);
    if (sub < 0 && errno == EACCES && ::fchmodat(dirFd, name.c_str(), 0700, 0) == 0)
      sub = ::openat(dirFd, name.c_str(), kFlags);
    if (sub >= 0) {
      // The work may have left a directory it cannot write; it is still ours to empty.
      ::fchmod(sub, 0700);
      RemoveEntries(sub);
      ::close(sub);
    }
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

std::optional<TemporaryDirectory> TemporaryDirectory::Create(const std::string& parentDosDir,
                                                             const std::string& prefix,
                                                             IoError* err) {
  std::string parent = parentDosDir;
  if (!parent.empty() && !EndsAsDirectory(parent)) parent += '\\';
  IoError e = IoError::None;
  std::optional<std::string> parentHost = ToHostPath(parent.empty() ? "." : parent, &e);
  if (!parentHost) return Failed(err, e == IoError::None ? IoError::PathNotFound : e);
  struct stat st;
  if (::stat(parentHost->c_str(), &st) != 0) return Failed(err, ErrorOf(errno));
  if (!S_ISDIR(st.st_mode)) return Failed(err, IoError::PathNotFound);
  std::optional<std::string> prefixHost = Cp932ToUtf8(prefix);
  if (!prefixHost || HasSeparator(prefix)) return Failed(err, IoError::Other);

  const std::string base = detail::NormalizeHost(*parentHost);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string templ = detail::JoinHost(base, *prefixHost + kRandomPart);
    if (!::mkdtemp(templ.data())) return Failed(err, ErrorOf(errno));
    detail::ForgetParentListing(templ);
    std::string dos =
        parent + prefix + templ.substr(templ.size() - (sizeof kRandomPart - 1)) + '\\';
    std::optional<std::string> found = ToHostPath(dos);
    if (found && SameDirectory(*found, templ)) return TemporaryDirectory(templ, dos);
    ::rmdir(templ.c_str());
    detail::ForgetParentListing(templ);
  }
  return Failed(err, IoError::Exists);
}

TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& o) noexcept
    : hostPath_(std::move(o.hostPath_)), dosPath_(std::move(o.dosPath_)), kept_(o.kept_) {
  o.hostPath_.clear();
  o.dosPath_.clear();
}

TemporaryDirectory& TemporaryDirectory::operator=(TemporaryDirectory&& o) noexcept {
  if (this != &o) {
    Remove();
    hostPath_ = std::move(o.hostPath_);
    dosPath_ = std::move(o.dosPath_);
    kept_ = o.kept_;
    o.hostPath_.clear();
    o.dosPath_.clear();
  }
  return *this;
}

TemporaryDirectory::~TemporaryDirectory() {
  Remove();
}

void TemporaryDirectory::Remove() noexcept {
  if (hostPath_.empty() || kept_) return;
  int top = ::open(hostPath_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top >= 0) {
    RemoveEntries(top);
    ::close(top);
    ::rmdir(hostPath_.c_str());
  }
  detail::ForgetParentListing(hostPath_);
  hostPath_.clear();
  dosPath_.clear();
}

std::optional<std::string> TemporaryDirectory::MakeSubdirectory(const std::string& name) {
  if (hostPath_.empty() || name.empty() || name == "." || name == ".." || HasSeparator(name))
    return std::nullopt;
  std::optional<std::string> hostName = Cp932ToUtf8(name);
  if (!hostName) return std::nullopt;
  std::string host = detail::JoinHost(hostPath_, *hostName);
  if (::mkdir(host.c_str(), 0700) != 0) return std::nullopt;
  detail::ForgetParentListing(host);
  return dosPath_ + name + '\\';
}

}  // namespace tovik::platform
