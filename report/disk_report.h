// The disk usage report beside the card file.
#pragma once

namespace tovik {

void ReadDiskFree();
void UpdateDiskReport();

}  // namespace tovik
