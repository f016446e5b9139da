// The one-line field editor of the dialogs: insert and overwrite mode, Shift-JIS double-byte
// characters edited as units of two cells.
#pragma once

namespace tovik {

// Results of EditField: the key that ended the editing.
enum FieldResult { kFieldAccept = 0, kFieldCancel = 1, kFieldUp = 2, kFieldDown = 3 };

// Edits buffer (width + 1 bytes, blank-padded to width) in place in the field of width cells at
// column x, row y, starting with the cursor at pos (0 to width). The buffer holds the edited
// text whatever the result, ESC included. InsertMode() (console/screen.h) is toggled by INS and
// kept for the next call. The caller shows the cursor before and hides it after.
int EditField(char* buffer, int width, int pos, int x, int y);

}  // namespace tovik
