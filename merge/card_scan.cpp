#include "merge/card_scan.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace tovik {

std::size_t TextLength(std::string_view bytes) {
  std::size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] == '\x1a') --n;
  return n;
}

TextBounds TextBoundsOf(std::string_view bytes) {
  const std::size_t mark = bytes.find('\x1a');
  if (mark == std::string_view::npos)
    return {std::int64_t(bytes.size()), std::int64_t(bytes.size())};
  const bool marksOnly = bytes.find_first_not_of('\x1a', mark) == std::string_view::npos;
  return {std::int64_t(mark), marksOnly ? std::int64_t(mark) : std::int64_t(bytes.size())};
}

std::string CardFileShape::Completion() const {
  std::string s;
  if (!lineEnded) s += "\r\n";
  if (tailLines > 0) {
    for (unsigned i = tailLines; i < kCardLines; ++i) s += "\r\n";
  }
  return s;
}

CardScanner::CardScanner(CardIndex& index, const DiskFilter& filter, int diskLine,
                         std::function<void(std::size_t)> onCard)
    : index_(&index), filter_(&filter), diskLine_(diskLine), onCard_(std::move(onCard)) {}

void CardScanner::Line(std::string_view line, std::int64_t offset) {
  lastEnded_ = !line.empty() && line.back() == '\n';
  ++lineNo_;
  if (!index_ || overflow_) {
    if (lineNo_ == kCardLines) lineNo_ = 0, cardStart_ = offset + std::int64_t(line.size());
    return;
  }
  if (lineNo_ == 1) {
    cardStart_ = offset;
    line1_.assign(line.substr(0, kCardLine1Bytes));
    diskField_.clear();
    diskLineText_.clear();
  }
  if (int(lineNo_) == diskLine_) {
    diskField_ = CardDiskField(line);
    diskLineText_ = CardDiskLine(line);
  }
  if (lineNo_ < kCardLines) return;

  lineNo_ = 0;
  if (onCard_) onCard_(index_->count());
  if (filter_->Belongs(diskField_, diskLineText_)) {
    try {
      index_->Add(line1_, cardStart_);
    } catch (const std::bad_alloc&) {
      // The disk's cards do not fit in memory: the pass goes on without the index.
      overflow_ = true;
      index_->Clear();
    }
  }
  cardStart_ = offset + std::int64_t(line.size());
}

CardFileShape CardScanner::Finish(const TextBounds& bounds) {
  const std::int64_t textEnd = bounds.textEnd;
  CardFileShape shape;
  shape.textEnd = textEnd;
  shape.keptEnd = bounds.keptEnd;
  shape.tailLines = lineNo_;
  shape.tailStart = lineNo_ == 0 ? textEnd : cardStart_;
  shape.lineEnded = textEnd == 0 || lastEnded_;
  shape.overflow = overflow_;
  return shape;
}

void ForEachLine(std::string_view text,
                 const std::function<void(std::string_view, std::int64_t)>& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    f(text.substr(pos, end - pos), std::int64_t(pos));
    pos = end;
  }
}

CardFileShape BuildCardIndex(std::string_view cardFile, CardIndex& index, const DiskFilter& filter,
                             int diskLine) {
  index.Clear();
  const TextBounds bounds = TextBoundsOf(cardFile);
  std::string_view text = cardFile.substr(0, std::size_t(bounds.textEnd));
  CardScanner scanner(index, filter, diskLine);
  ForEachLine(text, [&](std::string_view line, std::int64_t at) { scanner.Line(line, at); });
  return scanner.Finish(bounds);
}

std::vector<std::string_view> SplitCards(std::string_view text) {
  std::vector<std::string_view> cards;
  // A card's end is its tenth line end: found by a search, not line by line.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    for (std::size_t lines = 0; lines < kCardLines && end < text.size(); ++lines) {
      const void* nl = std::memchr(text.data() + end, '\n', text.size() - end);
      end = nl ? std::size_t(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
    }
    cards.push_back(text.substr(start, end - start));
    start = end;
  }
  return cards;
}

}  // namespace tovik
