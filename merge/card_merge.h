// Merging the new cards of a pass into the card file at MRGLEVEL.
#pragma once

namespace tovik {

void MergeCards();

}  // namespace tovik
