#include "library/entry_writer.h"

#include <cstring>

#include "library/templates.h"

namespace tovik {
namespace {
constexpr std::size_t kFlushBytes = 1 << 20;
}

EntryWriter::EntryWriter(Sink sink) : sink_(std::move(sink)) {
  if (sink_) buffer_.reserve(kFlushBytes + 4096);
}

// One pass finds both the end and the newlines; the texts are short, so a call to strchr
// and strlen per text costs more than it saves.
void EntryWriter::PutText(const char* text) {
  const char* run = text;
  for (const char* p = text;; ++p) {
    if (*p == '\0') {
      buffer_.append(run, static_cast<std::size_t>(p - run));
      return;
    }
    if (*p == '\n') {
      buffer_.append(run, static_cast<std::size_t>(p - run));
      buffer_.append("\r\n", 2);
      run = p + 1;
    }
  }
}

void EntryWriter::PutText(std::string_view text) {
  for (;;) {
    const void* nl = std::memchr(text.data(), '\n', text.size());
    if (nl == nullptr) {
      buffer_.append(text);
      return;
    }
    const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
    buffer_.append(text.data(), k);
    buffer_.append("\r\n", 2);
    text.remove_prefix(k + 1);
  }
}

void EntryWriter::PutBlankedText(std::string_view text) {
  AppendBlanked(buffer_, text.data(), text.size());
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
