#include "merge/card_file_io.h"

#include <algorithm>

namespace tovik {

using platform::File;
using platform::OpenMode;
using platform::Translation;
using platform::Whence;

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Lines of [0, limit) of a file read in blocks; a line is never cut by its length. With
// `toMark`, the lines end at the first 0x1A, which markAt() then gives.
class LineStream {
 public:
  // The file must stand at start.
  LineStream(File& file, std::int64_t start, std::int64_t limit, bool toMark = false)
      : file_(file), limit_(limit), base_(start), toMark_(toMark) {}
  // False at the end or on a read error (see failed()).
  bool Next(std::string_view& line, std::int64_t& offset) {
    for (;;) {
      std::size_t lf = buf_.find('\n', pos_);
      if (lf != std::string::npos || (end_ && pos_ < buf_.size())) {
        std::size_t stop = lf == std::string::npos ? buf_.size() : lf + 1;
        line = std::string_view(buf_).substr(pos_, stop - pos_);
        offset = base_ + std::int64_t(pos_);
        pos_ = stop;
        return true;
      }
      if (end_ || !Fill()) return false;
    }
  }
  bool failed() const { return failed_; }
  std::optional<std::int64_t> markAt() const { return markAt_; }

 private:
  bool Fill() {
    buf_.erase(0, pos_);
    base_ += std::int64_t(pos_);
    pos_ = 0;
    std::int64_t at = base_ + std::int64_t(buf_.size());
    std::size_t want = std::size_t(std::min<std::int64_t>(kBlock, limit_ - at));
    if (want == 0) return end_ = true, true;
    std::size_t old = buf_.size();
    buf_.resize(old + want);
    long got = file_.Read(buf_.data() + old, want);
    if (got < 0) return failed_ = true, false;
    buf_.resize(old + std::size_t(got));
    if (got == 0) end_ = true;
    if (toMark_) {
      std::size_t mark = buf_.find('\x1a', old);
      if (mark != std::string::npos) {
        markAt_ = base_ + std::int64_t(mark);
        buf_.resize(mark);
        end_ = true;
      }
    }
    return true;
  }
  File& file_;
  std::int64_t limit_;
  std::int64_t base_;
  bool toMark_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool end_ = false, failed_ = false;
  std::optional<std::int64_t> markAt_;
};

// True when [from, size) holds end marks only; nullopt on a read error.
std::optional<bool> OnlyMarksFrom(File& file, std::int64_t from, std::int64_t size) {
  if (!file.Seek(from)) return std::nullopt;
  std::string block(kBlock, '\0');
  for (std::int64_t at = from; at < size;) {
    const std::size_t want = std::size_t(std::min<std::int64_t>(kBlock, size - at));
    if (file.Read(block.data(), want) != long(want)) return std::nullopt;
    if (std::string_view(block.data(), want).find_first_not_of('\x1a') != std::string_view::npos)
      return false;
    at += std::int64_t(want);
  }
  return true;
}

}  // namespace

std::optional<TextBounds> ScanLines(File& file, CardScanner& scanner) {
  const std::int64_t size = file.Size();
  if (size < 0 || !file.Seek(0)) return std::nullopt;
  LineStream lines(file, 0, size, true);
  std::string_view line;
  std::int64_t offset = 0;
  while (lines.Next(line, offset)) scanner.Line(line, offset);
  if (lines.failed()) return std::nullopt;
  TextBounds bounds{size, size};
  if (std::optional<std::int64_t> mark = lines.markAt()) {
    // Usually one mark at the very end, as DOS editors write it: a short read.
    std::optional<bool> onlyMarks = OnlyMarksFrom(file, *mark, size);
    if (!onlyMarks) return std::nullopt;
    bounds.textEnd = *mark;
    bounds.keptEnd = *onlyMarks ? *mark : size;
  }
  return bounds;
}

std::optional<CardFileShape> ScanCardFile(const std::string& path, CardScanner& scanner) {
  if (!platform::FileExists(path)) return scanner.Finish(TextBounds{});
  File file(path, OpenMode::Read, Translation::Binary);
  if (!file.ok()) return std::nullopt;
  std::optional<TextBounds> bounds = ScanLines(file, scanner);
  if (!bounds) return std::nullopt;
  return scanner.Finish(*bounds);
}

std::optional<std::string> ReadCardAt(File& file, std::int64_t offset, std::int64_t textEnd) {
  if (!file.Seek(offset)) return std::nullopt;
  LineStream lines(file, offset, textEnd);
  std::string card;
  std::string_view line;
  std::int64_t at = 0;
  for (std::size_t n = 0; n < kCardLines && lines.Next(line, at); ++n) card += line;
  if (lines.failed()) return std::nullopt;
  return card;
}

namespace {

bool RewriteAroundKeptBytes(const std::string& path, const CardFileShape& shape,
                            const std::vector<std::string_view>& cards, StageUi& ui) {
  File old(path, OpenMode::Read, Translation::Binary);
  platform::ReplacementFile replacement(path, Translation::Binary, platform::Links::Follow);
  if (!old.ok() || !replacement.ok()) return false;
  ActivityMark mark(ui);
  bool written = CopySpan(replacement.file(), old, 0, shape.textEnd, mark) &&
                 replacement.file().WriteString(shape.Completion());
  for (std::size_t i = 0; written && i < cards.size(); ++i) {
    written = replacement.file().Write(cards[i].data(), cards[i].size()) == long(cards[i].size());
  }
  written = written &&
            CopySpan(replacement.file(), old, shape.textEnd, shape.keptEnd - shape.textEnd, mark);
  return written && replacement.Commit();
}

}  // namespace

bool AppendWholeCards(const std::string& path, const CardFileShape& shape,
                      const std::vector<std::string_view>& cards, StageUi& ui) {
  if (shape.KeepsAfterText()) {
    return cards.empty() || RewriteAroundKeptBytes(path, shape, cards, ui);
  }
  if (cards.empty()) {
    // Only the end-of-file marks go (and a missing card file is created): a card file that
    // refuses this loses nothing, so it is no write error.
    File file(path, OpenMode::ReadWriteCreate, Translation::Binary);
    if (file.ok() && file.Size() > shape.textEnd) file.Truncate(shape.textEnd);
    return true;
  }
  bool written = false;
  {
    File file(path, OpenMode::ReadWriteCreate, Translation::Binary);
    if (!file.ok()) return false;
    written = file.Truncate(shape.textEnd) && file.Seek(shape.textEnd);
    if (written) written = file.WriteString(shape.Completion());
    // Cards that stand one after the other in memory, as a disk's new cards do, go out in
    // one write.
    for (std::size_t i = 0; written && i < cards.size();) {
      const char* from = cards[i].data();
      std::size_t size = cards[i].size();
      for (++i; i < cards.size() && cards[i].data() == from + size; ++i) size += cards[i].size();
      written = file.Write(from, size) == long(size);
    }
    written = written && file.Sync();
    written = file.Close() && written;
  }
  if (written) return true;
  // Whatever reached the file after its text goes again: only whole cards stay.
  File again(path, OpenMode::ReadWrite, Translation::Binary);
  if (again.ok()) {
    again.Truncate(shape.textEnd);
    again.Close();
  }
  return false;
}

bool CopySpan(File& out, File& in, std::int64_t from, std::int64_t count, ActivityMark& mark) {
  if (count <= 0) return true;
  if (!in.Seek(from)) return false;
  std::string buf(kBlock, '\0');
  while (count > 0) {
    std::size_t want = std::size_t(std::min<std::int64_t>(count, std::int64_t(buf.size())));
    long got = in.Read(buf.data(), want);
    if (got <= 0) return false;
    if (out.Write(buf.data(), std::size_t(got)) != got) return false;
    count -= got;
    mark.Blocks(unsigned(got + 4095) / 4096);
  }
  return true;
}

void ActivityMark::Blocks(unsigned n) {
  blocks_ += n;
  Show((blocks_ >> 2) & 1);  // a half-turn every four 4096-byte blocks
}

void ActivityMark::Show(bool hollow) {
  if (shown_ == int(hollow)) return;
  shown_ = int(hollow);
  ui_.ShowActivity(hollow);
}

}  // namespace tovik
