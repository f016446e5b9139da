// Text samples taken while a directory is listed in this process, so that the card writer
// does not open each file once more for its sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/text_sample.h"

namespace tovik {

class TextSamples {
 public:
  // Forgets every sample: a new pass begins.
  void Clear();
  // The sample of FileTable record `record`, whose file was listed under the pass's header
  // number `header` (0 for the first directory listed).
  void Put(std::size_t record, std::size_t header, const TextSample& sample);
  // The sample put for the record, when it was put under `header`.
  std::optional<TextSample> Get(std::size_t record, std::size_t header) const;

 private:
  // The lines of all samples in one string: a few bytes a file, not four strings.
  struct Slot {
    std::uint32_t header = 0;
    std::uint32_t at = 0;
    std::array<std::uint8_t, 4> sizes{};
    bool set = false;
    bool taken = false;
  };
  std::vector<Slot> slots_;
  std::string lines_;
};

}  // namespace tovik
