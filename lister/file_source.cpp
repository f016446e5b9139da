#include "lister/file_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tovik::lister {

namespace {

constexpr std::int64_t kWholeBytes = 64 * 1024;

}  // namespace

FileSource::FileSource(const std::string& dosPath)
    : FileSource(platform::File(dosPath, platform::OpenMode::Read, platform::Translation::Binary)) {
}

FileSource::FileSource(platform::File file) : file_(std::move(file)) {
  if (file_.ok()) size_ = file_.SizeWhenOpened();
}

long FileSource::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (!ok()) return -1;
  if (offset >= std::uint64_t(size_)) return 0;
  // Never more than the size: asking past the end costs a read that returns nothing.
  n = std::size_t(std::min<std::uint64_t>(n, std::uint64_t(size_) - offset));
  if (!whole_ && !wholeFailed_ && size_ <= kWholeBytes) {
    std::unique_ptr<char[]> whole(new char[std::size_t(size_)]);
    // A file that shrank since it was opened is read by the block, as a large one.
    if (ReadFromFile(0, whole.get(), std::size_t(size_)) == long(size_))
      whole_ = std::move(whole);
    else
      wholeFailed_ = true;
  }
  if (whole_) {
    std::memcpy(buf, whole_.get() + offset, n);
    return long(n);
  }
  return ReadFromFile(offset, buf, n);
}

long FileSource::ReadFromFile(std::uint64_t offset, void* buf, std::size_t n) {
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
