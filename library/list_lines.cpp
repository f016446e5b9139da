#include "library/list_lines.h"

#include <cassert>
#include <cstring>

namespace tovik {
namespace {

// Raw bytes one line can take: 159 bytes as read ending in CR LF.
constexpr std::size_t kLineRawMax = kListLineMax + 1;
// What must stand in the buffer after a first line so that its following lines are whole.
constexpr std::size_t kEntryRawMax = (1 + ListLineReader::kFollowingLines) * kLineRawMax;
static_assert(kListReadMin >= 2 * kEntryRawMax);

}  // namespace

ListLineReader::ListLineReader(std::string fileBytes) : memory_(std::move(fileBytes)) {
  data_ = memory_.data();
  end_ = memory_.size();
  atEnd_ = true;
  Take(0);
}

ListLineReader::ListLineReader(platform::File& file, std::vector<char>& buffer)
    : file_(&file), buffer_(&buffer) {
  if (buffer_->empty()) buffer_->resize(kListReadBytes);
  if (buffer_->size() < kListReadMin) buffer_->resize(kListReadMin);
  data_ = buffer_->data();
  atEnd_ = false;
  Refill();
}

void ListLineReader::Take(std::size_t from) {
  if (const void* eof = std::memchr(data_ + from, 0x1A, end_ - from)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(eof) - data_);
    atEnd_ = true;
  }
  if (!hasZeroByte_) hasZeroByte_ = std::memchr(data_ + from, '\0', end_ - from) != nullptr;
}

// Keeps the bytes from the next line on, at the front of the buffer, and reads more after them.
void ListLineReader::Refill() {
  if (pos_ > 0) {
    std::memmove(data_, data_ + pos_, end_ - pos_);
    end_ -= pos_;
    if (lastStart_ != std::size_t(-1))
      lastStart_ = lastStart_ >= pos_ ? lastStart_ - pos_ : std::size_t(-1);
    pos_ = 0;
  }
  const std::size_t size = buffer_->size();
  while (!atEnd_ && end_ < size) {
    const long n = file_->Read(data_ + end_, size - end_);
    if (n <= 0) {
      atEnd_ = true;
      break;
    }
    const std::size_t from = end_;
    end_ += static_cast<std::size_t>(n);
    Take(from);
  }
}

bool ListLineReader::ReadLine(ListLine& line) {
  if (!atEnd_ && end_ - pos_ < kEntryRawMax) Refill();
  return Cut(line);
}

bool ListLineReader::ReadFollowingLine(ListLine& line) {
  // ReadLine left room for the following lines of its entry.
  assert(atEnd_ || end_ - pos_ >= kLineRawMax);
  return Cut(line);
}

// Lines are cut from the raw bytes: a CR LF at a line's end reads as "\n" (the CR is
// overwritten), any other CR stays, so no pass over the whole file is needed to translate it.
bool ListLineReader::Cut(ListLine& line) {
  if (pos_ >= end_) {
    line = ListLine{data_ + end_, 0};
    return false;
  }
  char* start = data_ + pos_;
  if (pos_ == lastStart_) {
    line = ListLine{start, lastLength_};
    pos_ += lastRaw_;
    return true;
  }
  const std::size_t avail = end_ - pos_;
  // A line of 159 bytes ending in CR LF takes 160 raw bytes.
  const std::size_t window = avail < kLineRawMax ? avail : kLineRawMax;
  std::size_t piece = 0;  // bytes as read
  std::size_t raw = 0;
  const void* nl = std::memchr(start, '\n', window);
  const std::size_t k = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : 0;
  const bool crlf = nl && k > 0 && start[k - 1] == '\r';
  if (nl && (crlf ? k : k + 1) <= kListLineMax) {
    piece = crlf ? k : k + 1;
    raw = k + 1;
    if (crlf) start[k - 1] = '\n';
  } else {
    piece = raw = avail < kListLineMax ? avail : kListLineMax;
  }
  std::size_t length = piece;
  if (hasZeroByte_) {
    if (const void* zero = std::memchr(start, '\0', piece))
      length = static_cast<std::size_t>(static_cast<const char*>(zero) - start);
  }
  lastStart_ = pos_;
  lastLength_ = length;
  lastRaw_ = raw;
  pos_ += raw;
  line = ListLine{start, length};
  return true;
}

}  // namespace tovik
