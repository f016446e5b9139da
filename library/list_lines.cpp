#include "library/list_lines.h"

#include <cstring>

namespace tovik {

ListLineReader::ListLineReader(std::string fileBytes) : text_(std::move(fileBytes)) {
  if (const void* eof = std::memchr(text_.data(), 0x1A, text_.size()))
    text_.resize(static_cast<std::size_t>(static_cast<const char*>(eof) - text_.data()));
  hasZeroByte_ = std::memchr(text_.data(), '\0', text_.size()) != nullptr;
}

// Lines are cut from the raw bytes: a CR LF at a line's end reads as "\n", any other CR stays,
// so no pass over the whole file is needed to translate it first.
bool ListLineReader::ReadLine(char* line, std::size_t& length) {
  constexpr std::size_t kMax = kListLineBytes - 1;  // 159 bytes as read
  if (pos_ >= text_.size()) {
    line[0] = '\0';
    length = 0;
    return false;
  }
  const char* start = text_.data() + pos_;
  const std::size_t avail = text_.size() - pos_;
  // A line of 159 bytes ending in CR LF takes 160 raw bytes.
  const std::size_t window = avail < kMax + 1 ? avail : kMax + 1;
  std::size_t piece = 0;     // bytes as read
  std::size_t consumed = 0;  // raw bytes
  const void* nl = std::memchr(start, '\n', window);
  const std::size_t k = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : 0;
  const bool crlf = nl && k > 0 && start[k - 1] == '\r';
  if (nl && (crlf ? k : k + 1) <= kMax) {
    piece = crlf ? k : k + 1;
    consumed = k + 1;
    std::memcpy(line, start, piece - 1);
    line[piece - 1] = '\n';
  } else {
    piece = consumed = avail < kMax ? avail : kMax;
    std::memcpy(line, start, piece);
  }
  line[piece] = '\0';
  pos_ += consumed;
  const void* zero = hasZeroByte_ ? std::memchr(line, '\0', piece) : nullptr;
  length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - line) : piece;
  return true;
}

}  // namespace tovik
