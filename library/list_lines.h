// A library list file as the list parsers read it: text-mode lines of at most 159 bytes, taken
// where they stand in the read buffer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file.h"

namespace tovik {

// Longest line as read: 159 bytes, its newline included (a 160-byte line buffer on DOS).
constexpr std::size_t kListLineMax = 159;
constexpr std::size_t kListLineBytes = kListLineMax + 1;

// The bytes of a list file read in blocks of this size.
constexpr std::size_t kListReadBytes = 64 * 1024;
// Room for the raw bytes of an entry's lines twice over.
constexpr std::size_t kListReadMin = 2 * 8 * (kListLineMax + 1);

// One line as read, in the reader's buffer: `length` bytes, its newline included when it has
// one (a CR LF reads as "\n"). The line has no string end after it; the parsers may change its
// bytes in place.
struct ListLine {
  char* text = nullptr;
  std::size_t length = 0;
};

// The lines of a list file, as the DOS runtime reads a text file: CR LF becomes "\n" and a
// 0x1A byte ends the file. A line longer than 159 bytes is read in pieces, each piece a line of
// its own; a line reads only up to a zero byte in it.
class ListLineReader {
 public:
  ListLineReader() = default;
  // The whole file already in memory.
  explicit ListLineReader(std::string fileBytes);
  // A file read in blocks into `buffer` (kept by the caller from list to list; an empty one
  // gets kListReadBytes, a smaller one at least kListReadMin). A read error ends the list where
  // it could no longer be read.
  ListLineReader(platform::File& file, std::vector<char>& buffer);
  ListLineReader(const ListLineReader&) = delete;
  ListLineReader& operator=(const ListLineReader&) = delete;

  // The first line of an entry: false at the end of the file. The lines read before it are no
  // longer valid.
  bool ReadLine(ListLine& line);
  // One of the up to kFollowingLines lines after the first line of an entry; the lines read
  // since that first line stay valid.
  bool ReadFollowingLine(ListLine& line);
  static constexpr std::size_t kFollowingLines = 7;

  // Position of the next line, to come back to it with Seek before the next ReadLine. Going
  // back to the line just read gives that line again as it was read.
  std::size_t Tell() const { return pos_; }
  void Seek(std::size_t pos) { pos_ = pos < end_ ? pos : end_; }

 private:
  bool Cut(ListLine& line);
  void Refill();
  void Take(std::size_t from);  // checks new bytes for the EOF mark and zero bytes

  platform::File* file_ = nullptr;
  std::vector<char>* buffer_ = nullptr;
  std::string memory_;  // the file held whole
  char* data_ = nullptr;
  std::size_t end_ = 0;       // bytes of the file in the buffer
  std::size_t pos_ = 0;       // of the next line
  bool atEnd_ = true;         // nothing more to read from the file
  bool hasZeroByte_ = false;  // looked for per block, so that clean lists skip it per line
  // The line read last: a CR LF end is read as "\n" in place, so reading it again must not
  // look at its bytes afresh.
  std::size_t lastStart_ = std::size_t(-1), lastLength_ = 0, lastRaw_ = 0;
};

// Reads a whole list file (binary, in large blocks) into `bytes`. False when it cannot be
// opened or read.
bool ReadListFileBytes(const std::string& dosPath, std::string& bytes);

}  // namespace tovik
