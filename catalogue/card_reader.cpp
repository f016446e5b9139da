#include "catalogue/card_reader.h"

#include <array>
#include <cstring>
#include <vector>

#include "catalogue/card_parse.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "text/encoding.h"
#include "text/sjis.h"

namespace tovik::catalogue {

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;
constexpr char kEndMark = 0x1A;
constexpr std::size_t kCardLines = 10;

using Kind = CardProblem::Kind;

// What the checks need to know of a line, in one pass over it.
struct LineFacts {
  // Shift-JIS by its byte structure: single bytes 0x00-0x7F and 0xA1-0xDF, lead bytes followed
  // by a trail byte 0x40-0x7E or 0x80-0xFC.
  bool shiftJis = true;
  int control = -1;  // the first control byte (tab aside), or -1
};

// Whether one of the eight bytes of `word` is below 0x20 or above 0x7E.
bool AnyUnprintable(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
  const std::uint64_t above = ((word + kOnes * (127 - 0x7E)) | word) & kHighs;
  return (below | above) != 0;
}

LineFacts Examine(std::string_view line) {
  LineFacts facts;
  const std::size_t n = line.size();
  for (std::size_t i = 0; i < n;) {
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, line.data() + i, 8);
      if (!AnyUnprintable(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      if (facts.control < 0 && ((c < 0x20 && c != '\t') || c == 0x7F)) facts.control = c;
      ++i;
      continue;
    }
    if (c >= 0xA1 && c <= 0xDF) {
      ++i;
      continue;
    }
    const auto t = i + 1 < n ? static_cast<unsigned char>(line[i + 1]) : 0;
    if (IsLeadByte(c) && t >= 0x40 && t != 0x7F && t <= 0xFC) {
      i += 2;  // a trail byte is never a control byte
      continue;
    }
    facts.shiftJis = false;
    ++i;  // what follows is looked at as a byte of its own, for a control byte
  }
  return facts;
}

std::string Hex(int byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(byte >> 4) & 15] + kDigits[byte & 15];
}

class CardFileReader {
 public:
  CardFileReader(const std::string& file, const CardLayout& layout, bool deleted,
                 const RawCardFilter& wanted, const std::function<bool(const CardRecord&)>& onCard,
                 const std::function<void(const CardProblem&)>& onProblem)
      : file_(file), layout_(layout), wanted_(wanted), onCard_(onCard), onProblem_(onProblem) {
    for (std::string& line : record_.rawCp932) line.reserve(128);
    record_.cardFile = file;
    record_.deleted = deleted;
  }

  bool Read() {
    platform::File in(platform::FromHostPath(file_), platform::OpenMode::Read,
                      platform::Translation::Binary);
    if (!in.ok()) return Problem(0, Kind::CannotOpen, ""), false;
    std::vector<char> buffer(kBufferBytes);
    bool first = true;
    for (;;) {
      const long got = in.Read(buffer.data(), buffer.size());
      if (got < 0) return Problem(0, Kind::CannotOpen, "read error"), false;
      if (got == 0) break;
      const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
      if (ended_) {
        CountAfterEnd(chunk);
        continue;
      }
      if (first && !LooksLikeCards(chunk)) return Problem(0, Kind::NotACardFile, ""), false;
      first = false;
      if (!Feed(chunk)) return true;
      KeepCardPastChunk();
    }
    Finish();
    return true;
  }

 private:
  void Problem(std::uint64_t line, Kind kind, std::string detail) {
    if (onProblem_) onProblem_(CardProblem{file_, line, kind, std::move(detail)});
  }

  // A card file is text in CR LF lines: a NUL byte (after the end mark too, where binary
  // formats often put their data), or a first block without a CR LF, is something else.
  static bool LooksLikeCards(std::string_view chunk) {
    if (chunk.find('\0') != std::string_view::npos) return false;
    const std::string_view text = chunk.substr(0, chunk.find(kEndMark));
    return text.empty() || text.find("\r\n") != std::string_view::npos;
  }

  // Lines are taken where they stand in the read buffer; only a line begun in an earlier
  // block is gathered in partial_. False when the reading was stopped.
  bool Feed(std::string_view chunk) {
    std::size_t at = 0;
    const std::size_t mark = chunk.find(kEndMark);
    const std::size_t textEnd = mark == std::string_view::npos ? chunk.size() : mark;
    while (at < textEnd) {
      const void* found = std::memchr(chunk.data() + at, '\n', textEnd - at);
      if (!found) {
        AppendPartial(chunk.substr(at, textEnd - at));
        break;
      }
      const std::size_t end =
          static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
      const std::string_view piece = chunk.substr(at, end - at);
      at = end + 1;
      if (!EndLine(partial_.empty() && !cutLine_ ? piece : TakePartial(piece))) return false;
    }
    if (mark == std::string_view::npos) return true;
    ended_ = true;
    markLine_ = lineNo_ + 1;
    if (!partial_.empty() || cutLine_) {
      Problem(markLine_, Kind::EndMarkInText, "");
      if (!EndLine(TakePartial({}))) return false;
    }
    CountAfterEnd(chunk.substr(mark));
    return true;
  }

  // Bytes of a line past kMaxCardLineBytes are dropped, so that memory stays bounded whatever
  // the file holds.
  void AppendPartial(std::string_view bytes) {
    const std::size_t room =
        kMaxCardLineBytes + 1 - std::min(partial_.size(), kMaxCardLineBytes + 1);
    if (bytes.size() > room) cutLine_ = true;
    partial_.append(bytes.substr(0, std::min(room, bytes.size())));
  }

  // The line gathered across blocks, with its last piece, as a line of the card's own.
  std::string_view TakePartial(std::string_view last) {
    AppendPartial(last);
    std::string& line = owned_[inCard_];
    line.swap(partial_);
    partial_.clear();
    isOwned_[inCard_] = true;
    return line;
  }

  // The lines of the card under way outlive the block they stand in.
  void KeepCardPastChunk() {
    for (std::size_t i = 0; i < inCard_; ++i) {
      if (isOwned_[i]) continue;
      owned_[i].assign(lines_[i]);
      lines_[i] = owned_[i];
      isOwned_[i] = true;
    }
  }

  // The line now complete; false when the reading was stopped.
  bool EndLine(std::string_view line) {
    ++lineNo_;
    const bool cut = cutLine_;
    cutLine_ = false;
    if (!cut && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    tooLong_[inCard_] = cut || line.size() > kMaxCardLineBytes;
    lines_[inCard_] = line.substr(0, kMaxCardLineBytes);
    if (++inCard_ < kCardLines) return true;
    inCard_ = 0;
    isOwned_.fill(false);
    ++cards_;
    // A card the search cannot want is neither copied nor converted nor taken apart: a search
    // asks only for its hits.
    if (wanted_ && !wanted_(lines_)) return true;
    record_.number = cards_;
    record_.line = lineNo_ - kCardLines + 1;
    for (std::size_t i = 0; i < kCardLines; ++i) TakeLine(i, record_.line + i);
    ParseCardFields(layout_, record_);
    return !onCard_ || onCard_(record_);
  }

  // The checks and the UTF-8 of one line of the card, which stands on text line `lineNo`.
  void TakeLine(std::size_t i, std::uint64_t lineNo) {
    std::string& line = record_.rawCp932[i];
    line.assign(lines_[i]);
    if (tooLong_[i])
      Problem(lineNo, Kind::LineTooLong, "over " + std::to_string(kMaxCardLineBytes) + " bytes");
    std::string& utf8 = record_.raw[i];
    utf8.clear();
    // Bytes that CP932 maps but that are no Shift-JIS (0x80, 0xA0, 0xFD-0xFF) are reported too.
    const LineFacts facts = Examine(line);
    if (!AppendCp932AsUtf8(utf8, line) || !facts.shiftJis)
      Problem(lineNo, Kind::InvalidShiftJis, "");
    if (facts.control >= 0) Problem(lineNo, Kind::BinaryBytes, Hex(facts.control));
  }

  void CountAfterEnd(std::string_view bytes) {
    for (char c : bytes)
      if (c != kEndMark) ++afterEnd_;
  }

  void Finish() {
    // A last line without its end.
    if (!ended_ && (!partial_.empty() || cutLine_)) EndLine(TakePartial({}));
    if (inCard_ > 0) {
      // The lines of a card cut short are checked all the same.
      if (!wanted_)
        for (std::size_t i = 0; i < inCard_; ++i) TakeLine(i, lineNo_ - inCard_ + 1 + i);
      Problem(lineNo_ - inCard_ + 1, Kind::PartialCard,
              std::to_string(inCard_) + (inCard_ == 1 ? " line" : " lines"));
    }
    if (afterEnd_ > 0)
      Problem(markLine_, Kind::BytesAfterEnd, std::to_string(afterEnd_) + " bytes");
  }

  const std::string& file_;
  const CardLayout& layout_;
  const RawCardFilter& wanted_;
  const std::function<bool(const CardRecord&)>& onCard_;
  const std::function<void(const CardProblem&)>& onProblem_;
  CardRecord record_;  // the card handed on; its storage serves every card in turn
  // The lines of the card being read: in the read buffer, or in owned_ when they had to
  // outlive their block.
  std::array<std::string_view, kCardLines> lines_{};
  std::array<std::string, kCardLines> owned_{};
  std::array<bool, kCardLines> isOwned_{};
  std::array<bool, kCardLines> tooLong_{};  // lines cut at kMaxCardLineBytes
  std::string partial_;                     // the line begun in an earlier block
  std::size_t inCard_ = 0;                  // lines of the current card so far
  std::uint64_t lineNo_ = 0;                // lines ended so far
  std::uint64_t cards_ = 0;
  bool cutLine_ = false;  // the line under way has lost bytes past the limit
  bool ended_ = false;    // the end mark was met
  std::uint64_t markLine_ = 0;
  std::uint64_t afterEnd_ = 0;  // bytes after the mark other than further marks
};

}  // namespace

bool ReadCardFile(const std::string& hostPath, const CardLayout& layout, bool deleted,
                  const std::function<bool(const CardRecord&)>& onCard,
                  const std::function<void(const CardProblem&)>& onProblem) {
  return ReadCardFile(hostPath, layout, deleted, RawCardFilter(), onCard, onProblem);
}

bool ReadCardFile(const std::string& hostPath, const CardLayout& layout, bool deleted,
                  const RawCardFilter& wanted, const std::function<bool(const CardRecord&)>& onCard,
                  const std::function<void(const CardProblem&)>& onProblem) {
  CardFileReader reader(hostPath, layout, deleted, wanted, onCard, onProblem);
  return reader.Read();
}

}  // namespace tovik::catalogue
