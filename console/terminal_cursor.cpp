#include "console/terminal_cursor.h"

#include <curses.h>

namespace tovik {

void SendCursor(SentCursor& sent, bool shown, bool insertForm) {
  const int level = !shown ? 0 : insertForm ? 2 : 1;
  if (level == sent.level) return;
  // Only the normal cursor's sequence is sure to show a hidden cursor: screen and tmux take
  // the very visible one as a form alone.
  if (level == 2 && sent.level != 1) curs_set(1);
  curs_set(level);
  sent.level = level;
}

}  // namespace tovik
