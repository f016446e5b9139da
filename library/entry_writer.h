// The library entry work file as it grows: one LibraryEntryLine per accepted entry, written in
// text mode (each "\n" as CR LF), so that a link is the byte offset of its line in the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "library/entry_codes.h"

namespace tovik {

class EntryWriter {
 public:
  // The sink receives the buffered bytes whenever enough have gathered and on Flush; without
  // one the bytes stay in memory (bytes()).
  using Sink = std::function<void(std::string_view)>;
  explicit EntryWriter(Sink sink = nullptr);

  // Bytes of the file so far, CR included: the link of the next entry line.
  std::uint32_t Size() const { return flushed_ + static_cast<std::uint32_t>(size_); }

  void PutCode(char code) { *Room(1) = code; ++size_; }
  void PutText(const char* text);  // "\n" written as CR LF
  void PutText(std::string_view text);
  // A text cut from one list line, where a newline can only be the last byte.
  void PutLineText(std::string_view text) {
    const bool newline = !text.empty() && text.back() == '\n';
    const std::size_t n = text.size() - (newline ? 1 : 0);
    char* out = Room(n + 2);
    std::memcpy(out, text.data(), n);
    if (newline) {
      out[n] = '\r';
      out[n + 1] = '\n';
    }
    size_ += n + (newline ? 2 : 0);
  }
  void PutBlankedText(std::string_view text);  // as BlankControls leaves it; no newline in it
  void EndEntry();                             // hands a full buffer to the sink
  void Flush();

  std::string_view bytes() const { return std::string_view(buffer_.get(), size_); }

 private:
  // Room for n more bytes at the end of the buffer.
  char* Room(std::size_t n) {
    if (capacity_ - size_ < n) Grow(n);
    return buffer_.get() + size_;
  }
  void Grow(std::size_t n);
  void Append(const char* text, std::size_t n) {
    std::memcpy(Room(n), text, n);
    size_ += n;
  }

  Sink sink_;
  // Written up to size_; the rest is room made once, so that a put is a copy into it.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::uint32_t flushed_ = 0;
};

}  // namespace tovik
