// The card writer: one ten-line card per scanned file into the new-cards work file.
#pragma once

namespace tovik {

void WriteCards();

}  // namespace tovik
