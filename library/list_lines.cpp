#include "library/list_lines.h"

#include <cstring>

namespace tovik {

ListLineReader::ListLineReader(std::string fileBytes) : text_(std::move(fileBytes)) {
  if (const void* eof = std::memchr(text_.data(), 0x1A, text_.size()))
    text_.resize(static_cast<std::size_t>(static_cast<const char*>(eof) - text_.data()));
  // CR LF to "\n" in place; a lone CR stays.
  char* data = text_.data();
  const std::size_t size = text_.size();
  const void* cr = std::memchr(data, '\r', size);
  if (cr == nullptr) return;
  std::size_t out = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
  for (std::size_t in = out; in < size; ++in) {
    if (data[in] == '\r' && in + 1 < size && data[in + 1] == '\n') continue;
    data[out++] = data[in];
  }
  text_.resize(out);
}

bool ListLineReader::ReadLine(char* line, std::size_t& length) {
  if (pos_ >= text_.size()) {
    line[0] = '\0';
    length = 0;
    return false;
  }
  const char* start = text_.data() + pos_;
  std::size_t avail = text_.size() - pos_;
  std::size_t piece = avail < kListLineBytes - 1 ? avail : kListLineBytes - 1;
  if (const void* nl = std::memchr(start, '\n', piece))
    piece = static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
  std::memcpy(line, start, piece);
  line[piece] = '\0';
  pos_ += piece;
  const void* zero = std::memchr(line, '\0', piece);
  length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - line) : piece;
  return true;
}

}  // namespace tovik
