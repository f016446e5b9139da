// The library entry work file as it grows: one LibraryEntryLine per accepted entry, written in
// text mode (each "\n" as CR LF), so that a link is the byte offset of its line in the file.
#pragma once

#include <cstdint>
#include <functional>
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
  std::uint32_t Size() const { return flushed_ + static_cast<std::uint32_t>(buffer_.size()); }

  void PutCode(char code) { buffer_.push_back(code); }
  void PutText(const char* text);  // "\n" written as CR LF
  void PutText(std::string_view text);
  void PutBlankedText(std::string_view text);  // as BlankControls leaves it; no newline in it
  void EndEntry();                             // hands a full buffer to the sink
  void Flush();

  const std::string& bytes() const { return buffer_; }

 private:
  Sink sink_;
  std::string buffer_;
  std::uint32_t flushed_ = 0;
};

}  // namespace tovik
