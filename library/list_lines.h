// A library list file as the list parsers read it: text-mode lines of at most 159 bytes.
#pragma once

#include <cstddef>
#include <string>

namespace tovik {

// Room for one line as read: 159 bytes, its newline included, and a string end.
constexpr std::size_t kListLineBytes = 160;

// The lines of a list file held in memory. The bytes are taken as the DOS runtime reads a
// text file: CR LF becomes "\n" and a 0x1A byte ends the file. A line longer than 159 bytes
// is read in pieces, each piece a line of its own; a line reads only up to a zero byte in it.
class ListLineReader {
 public:
  ListLineReader() = default;
  explicit ListLineReader(std::string fileBytes);

  // Copies the next line into `line` (kListLineBytes) with a string end and gives its length.
  // False at the end of the file.
  bool ReadLine(char* line, std::size_t& length);

  // Position of the next line, to come back to it.
  std::size_t Tell() const { return pos_; }
  void Seek(std::size_t pos) { pos_ = pos < text_.size() ? pos : text_.size(); }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  bool hasZeroByte_ = false;  // looked for once, so that clean lists skip the search per line
};

// Reads a whole list file (binary, in large blocks) into `bytes`. False when it cannot be
// opened or read.
bool ReadListFileBytes(const std::string& dosPath, std::string& bytes);

}  // namespace tovik
