#include "scan/text_samples.h"

#include <algorithm>
#include <limits>

namespace tovik {

void TextSamples::Clear() {
  slots_.clear();
  lines_.clear();
}

void TextSamples::Put(std::size_t record, std::size_t header, const TextSample& sample) {
  if (header > std::numeric_limits<std::uint32_t>::max() ||
      lines_.size() > std::numeric_limits<std::uint32_t>::max() - 4 * 255)
    return;  // past what a slot can hold: the card writer reads the file itself
  if (slots_.size() <= record) slots_.resize(record + 1);
  Slot& slot = slots_[record];
  slot.set = true;
  slot.taken = sample.taken;
  slot.header = std::uint32_t(header);
  slot.at = std::uint32_t(lines_.size());
  for (std::size_t i = 0; i < sample.lines.size(); ++i) {
    slot.sizes[i] = std::uint8_t(std::min<std::size_t>(sample.lines[i].size(), 255));
    lines_.append(sample.lines[i], 0, slot.sizes[i]);
  }
}

std::optional<TextSample> TextSamples::Get(std::size_t record, std::size_t header) const {
  if (record >= slots_.size() || !slots_[record].set || slots_[record].header != header)
    return std::nullopt;
  const Slot& slot = slots_[record];
  TextSample sample;
  sample.taken = slot.taken;
  std::size_t at = slot.at;
  for (std::size_t i = 0; i < sample.lines.size(); ++i) {
    sample.lines[i] = lines_.substr(at, slot.sizes[i]);
    at += slot.sizes[i];
  }
  return sample;
}

}  // namespace tovik
