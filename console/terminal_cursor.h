// The terminal's cursor: visible or hidden, in the insert or the overwrite form.
#pragma once

namespace tovik {

// What was last sent to the terminal for its cursor (a curs_set level, -1 before anything).
struct SentCursor {
  int level = -1;
};

// Sends the sequences (on the current ncurses screen) that leave the terminal's cursor hidden,
// or shown in the insert form (the very visible cursor) or the overwrite form (the normal one).
// Nothing is sent when the cursor is already so. A terminal without a very visible cursor
// shows the normal one in both forms; one that cannot hide its cursor keeps it shown.
void SendCursor(SentCursor& sent, bool shown, bool insertForm);

}  // namespace tovik
