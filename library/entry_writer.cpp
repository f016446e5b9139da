#include "library/entry_writer.h"

#include <algorithm>
#include <cstring>

#include "library/templates.h"

namespace tovik {
namespace {
constexpr std::size_t kFlushBytes = 1 << 20;
}

EntryWriter::EntryWriter(Sink sink) : sink_(std::move(sink)) {
  if (sink_) Grow(kFlushBytes + 4096);
}

void EntryWriter::Grow(std::size_t n) {
  // Left unset: only the bytes below size_ are ever read.
  const std::size_t capacity = std::max(2 * capacity_, size_ + n + 4096);
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (size_ > 0) std::memcpy(grown.get(), buffer_.get(), size_);
  buffer_ = std::move(grown);
  capacity_ = capacity;
}

// One pass finds both the end and the newlines; the texts are short, so a call to strchr
// and strlen per text costs more than it saves.
void EntryWriter::PutText(const char* text) {
  const char* run = text;
  for (const char* p = text;; ++p) {
    if (*p == '\0') {
      Append(run, static_cast<std::size_t>(p - run));
      return;
    }
    if (*p == '\n') {
      Append(run, static_cast<std::size_t>(p - run));
      Append("\r\n", 2);
      run = p + 1;
    }
  }
}

void EntryWriter::PutText(std::string_view text) {
  for (;;) {
    const void* nl = std::memchr(text.data(), '\n', text.size());
    if (nl == nullptr) {
      Append(text.data(), text.size());
      return;
    }
    const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
    Append(text.data(), k);
    Append("\r\n", 2);
    text.remove_prefix(k + 1);
  }
}

void EntryWriter::PutBlankedText(std::string_view text) {
  char* out = Room(text.size());
  size_ = static_cast<std::size_t>(CopyBlanked(out, text.data(), text.size()) - buffer_.get());
}

void EntryWriter::EndEntry() {
  if (sink_ && size_ >= kFlushBytes) Flush();
}

void EntryWriter::Flush() {
  if (!sink_ || size_ == 0) return;
  sink_(bytes());
  flushed_ += static_cast<std::uint32_t>(size_);
  size_ = 0;
}

}  // namespace tovik
