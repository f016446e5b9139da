#include "lister/file_source.h"

namespace tovik::lister {

FileSource::FileSource(const std::string& dosPath)
    : file_(dosPath, platform::OpenMode::Read, platform::Translation::Binary) {
  if (file_.ok()) size_ = file_.SizeWhenOpened();
}

long FileSource::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (!ok()) return -1;
  if (offset >= std::uint64_t(size_)) return 0;
  if (!file_.Seek(std::int64_t(offset))) return -1;
  auto* out = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    long got = file_.Read(out + done, n - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += std::size_t(got);
  }
  return long(done);
}

}  // namespace tovik::lister
