// The activity mark at column 12, row 1 (inside the title box), which long work turns over
// between hollow and solid to show that it goes on.
#pragma once

namespace tovik {

// Draws "☆" when hollow, else "★", in colour 6. Like PrintAt, it leaves colour 6 as the
// current attribute and the cursor after the mark.
void ShowActivityMark(bool hollow);

}  // namespace tovik
