// The label of a drive, read for the disk name and written from the scan dialog.
#pragma once

#include <string>

#include "config/settings.h"

namespace tovik {

// The drive's label without the dot a directory search puts after its eighth byte, in the CHARS
// case of `settings`; "" when the drive has none or does not exist.
std::string ReadVolumeLabel(const Settings& settings, char drive);

// Replaces the drive's label: 0 on success, 0xFF when the drive refuses the name (the old label
// then stays).
int WriteVolumeLabel(char drive, const std::string& label);

}  // namespace tovik
