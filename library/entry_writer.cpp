#include "library/entry_writer.h"

#include <cstring>

namespace tovik {
namespace {
constexpr std::size_t kFlushBytes = 1 << 20;
}

void EntryWriter::PutText(const char* text) {
  for (;;) {
    const char* nl = std::strchr(text, '\n');
    if (nl == nullptr) {
      buffer_.append(text);
      return;
    }
    buffer_.append(text, static_cast<std::size_t>(nl - text));
    buffer_.append("\r\n", 2);
    text = nl + 1;
  }
}

void EntryWriter::EndEntry() {
  if (sink_ && buffer_.size() >= kFlushBytes) Flush();
}

void EntryWriter::Flush() {
  if (!sink_ || buffer_.empty()) return;
  sink_(buffer_);
  flushed_ += static_cast<std::uint32_t>(buffer_.size());
  buffer_.clear();
}

}  // namespace tovik
