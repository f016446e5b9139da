// Lines of text read by offset, as File reads them in text mode: from the file itself, or from
// the bytes of a file kept whole, which any number of readers may read at once, each with its
// own offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace tovik::platform {

class TextLines {
 public:
  virtual ~TextLines() = default;
  virtual bool ok() const = 0;
  // As File::ReadLine in text mode.
  virtual bool ReadLine(std::string& line, std::size_t maxBytes) = 0;
  // Physical offsets, as File gives and takes them.
  virtual std::int64_t Tell() = 0;
  virtual bool Seek(std::int64_t offset) = 0;
};

// The lines of a file opened in text mode, which stays the caller's.
class FileLines final : public TextLines {
 public:
  explicit FileLines(File& file) : file_(file) {}
  bool ok() const override { return file_.ok(); }
  bool ReadLine(std::string& line, std::size_t maxBytes) override {
    return file_.ReadLine(line, maxBytes);
  }
  std::int64_t Tell() override { return file_.Tell(); }
  bool Seek(std::int64_t offset) override { return file_.Seek(offset); }

 private:
  File& file_;
};

// The lines of a file's raw bytes (File::KeptBytes), which must stay while it is read.
class KeptLines final : public TextLines {
 public:
  explicit KeptLines(std::string_view bytes) : bytes_(bytes) {}
  bool ok() const override { return true; }
  bool ReadLine(std::string& line, std::size_t maxBytes) override;
  std::int64_t Tell() override { return std::int64_t(at_); }
  bool Seek(std::int64_t offset) override;

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool eofMark_ = false;  // a 0x1A byte ended the text; a seek reads on
};

}  // namespace tovik::platform
