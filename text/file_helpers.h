// File copies in blocks with the activity mark, volume labels of drives, far-memory copies.
// (The console cue is ConsoleCue in console/screen.h.)
#pragma once

#include <cstdint>

#include "platform/file.h"

namespace tovik {

// Counter of the activity mark (run state, 0 at start), advanced once per block copied: the
// mark at (12, 1) is "☆" while bit 2 of the value before the advance is set, else "★".
extern std::uint16_t activityMarkCount;

// Copies `count` bytes from `input` (from `offset`, or from its current position when offset
// is -1) to `output` in blocks of 4096 bytes, showing the activity mark once per block.
// Stops early at the end of the input. 0 when done; -1 when a read failed, a write failed or
// wrote less, the seek failed, or no block buffer could be had. The output may then be
// partly written.
int CopyFileRange(platform::File& output, platform::File& input, std::int32_t offset,
                  std::uint32_t count);

// The label of `drive` (upper-case letter) into `out` (13 bytes or more), without the dot
// that the directory search shows after the eighth byte, in the CHARS case; empty when the
// drive has none or cannot be searched.
void ReadVolumeLabel(char drive, char* out);

// Replaces the drive's label by `label` (1 to 11 bytes): the old label, when there is one, is
// deleted first. 0 when created, 0xFF when refused (a label the disk cannot hold included).
int WriteVolumeLabel(char drive, const char* label);

// Copies n bytes front to back; the areas must not overlap.
void FarCopy(std::uint8_t* dest, const std::uint8_t* src, std::uint16_t n);

}  // namespace tovik
