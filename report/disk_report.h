// The disk usage report beside the card file: one line per disk name, in name order, giving
// the disk's free and total bytes. Lines the program writes end in a single line feed.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "scan/file_table.h"
#include "ui/stage_ui.h"

namespace tovik {

// Fills pass.diskSpace from the drive of pass.target (or the current drive); when the call
// fails the previous figures stay.
void ReadDiskFree(Pass& pass);

// "%-11s | %9ldバイト | %9ldバイト\n" of name and the free and total bytes of diskSpace, CP932.
// Applies the CHARS case to name in place. Byte counts beyond the signed 32-bit range are
// shown as its maximum.
std::string FormatDiskLine(const Settings& settings, const DiskSpace& diskSpace,
                           std::string& name);

// The report's path: cardPath with the extension ".dfr".
std::string DiskReportPath(const Settings& settings);

// Replaces the line of pass.diskName in the report, or inserts it before the first line whose
// name sorts after it (upper-cased, byte order), or appends it; every other line is kept, in the
// CHARS case. The report is replaced whole: on any failure the old report stays as it was and
// a message is shown. Returns true when the new report is in place.
bool UpdateDiskReport(const Configuration& config, const Pass& pass, StageUi& ui);

}  // namespace tovik
