#include "text/text_sample.h"

#include "text/sjis.h"

namespace tovik {

namespace {

constexpr std::size_t kSampleLineBytes = 80;

// Lines of the text, as the C runtime reads them in text mode with fgets.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}

  // Up to kSampleLineBytes bytes, through the line end ("\n"); false when nothing is left.
  bool Next(std::string& line) {
    line.clear();
    std::size_t got = 0;
    while (got < kSampleLineBytes && !ended_ && at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\x1A') {
        ended_ = true;  // and the position stays on it
      } else if (c == '\n' || (c == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n')) {
        line += '\n';
        at_ += c == '\n' ? 1 : 2;
        break;
      } else {
        line += c;
        ++at_;
        ++got;
      }
    }
    return !line.empty();
  }
  // One byte back, as a seek does: the text goes on there.
  void StepBack() {
    --at_;
    ended_ = false;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace

bool IsTextSample(std::string_view head) {
  const std::string_view bytes = head.substr(0, kSampleProbeBytes);
  const std::size_t read = bytes.size();
  // The last byte of a full probe is only looked at as the trail of a pair.
  const std::size_t examined = read == kSampleProbeBytes ? read - 1 : read;
  for (std::size_t i = 0; i < examined; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (IsLeadByte(c)) {
      if (i + 1 >= read) return false;
      const auto t = static_cast<unsigned char>(bytes[i + 1]);
      if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) return false;
      ++i;
      continue;
    }
    const bool text = (c >= 0x07 && c <= 0x0D) || c == 0x1A || (c >= 0x20 && c <= 0x7F) ||
                      (c >= 0xA1 && c <= 0xDF);
    if (!text) return false;
  }
  return true;
}

TextSample TextSampleOf(std::string_view head) {
  TextSample sample;
  if (!IsTextSample(head)) return sample;
  TextLines text(head);
  for (std::string& line : sample.lines) {
    if (!text.Next(line)) break;
    if (line.back() == '\n') {
      line.pop_back();
    } else {
      // A long line goes on in the next sample line, never split inside a character.
      const std::size_t whole = line.size();
      DropPartialCharacter(line);
      if (line.size() < whole) text.StepBack();
    }
    TrimTrailingBlanks(line);
  }
  sample.taken = true;
  return sample;
}

}  // namespace tovik
