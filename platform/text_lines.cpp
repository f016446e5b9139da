#include "platform/text_lines.h"

#include <algorithm>
#include <cstring>

namespace tovik::platform {

bool KeptLines::ReadLine(std::string& line, std::size_t maxBytes) {
  line.clear();
  if (maxBytes < 2) return false;
  const std::size_t limit = maxBytes - 1;
  while (line.size() < limit && !eofMark_ && at_ < bytes_.size()) {
    const char* p = bytes_.data() + at_;
    const std::size_t avail = bytes_.size() - at_;
    const std::size_t want = std::min(avail, limit - line.size());
    // The plain bytes before the first CR, LF or 0x1A: three scans of the line cost less
    // than one byte by byte.
    std::size_t k = want;
    for (const char special : {'\n', '\r', '\x1A'}) {
      if (const void* hit = std::memchr(p, special, k))
        k = std::size_t(static_cast<const char*>(hit) - p);
    }
    if (k) {
      line.append(p, k);
      at_ += k;
      continue;
    }
    if (p[0] == '\x1A') {
      eofMark_ = true;  // the offset stays on the 0x1A byte
      break;
    }
    if (p[0] == '\n') {
      line += '\n';
      ++at_;
      break;
    }
    // A CR: a line end when an LF follows, else kept as it is.
    if (avail >= 2 && p[1] == '\n') {
      line += '\n';
      at_ += 2;
      break;
    }
    line += '\r';
    ++at_;
  }
  return !line.empty();
}

bool KeptLines::Seek(std::int64_t offset) {
  if (offset < 0) return false;
  at_ = std::size_t(offset);  // past the end, as in a file: nothing to read there
  eofMark_ = false;
  return true;
}

}  // namespace tovik::platform
