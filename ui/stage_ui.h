// What a stage of a pass needs from the user, and nothing more: the running counts, the
// activity mark, messages and pauses, the ESC poll with its quit question, and the fatal
// work-file failures. The program implements it over the console; tests record it; a
// front-end without a screen answers it without asking anyone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/system.h"

namespace tovik {

// The running counts that stages keep up to date while they work.
enum class RunningCount {
  FilesFound,      // the walk: files seen so far (5 columns)
  RecordsLoaded,   // the library load: records stored so far (6 columns)
  RecordsMatched,  // the matching: records compared so far (6 columns)
};

// The outcome of an ESC poll.
enum class QuitPoll {
  NoKey,  // no ESC waiting: go on
  GoOn,   // ESC, and the user chose to go on: the stage redraws what it shows
  Quit,   // ESC, and the user chose to quit: the stage throws ExitRequest{0}
};

class StageUi {
 public:
  virtual ~StageUi() = default;

  // Shift-JIS text boxed and centred on the message row (19), or on another row; the box in a
  // colour 0-7.
  virtual void Message(const std::string& text, int colour) = 0;
  virtual void MessageAt(const std::string& text, int row, int colour) = 0;
  // Blanks rows first to last; ClearMessages blanks the whole message area.
  virtual void ClearRows(int first, int last) = 0;
  virtual void ClearMessages() = 0;

  virtual void ShowCount(RunningCount which, std::uint32_t value) = 0;
  // The activity mark: hollow or solid, as the stage's pace gives it.
  virtual void ShowActivity(bool hollow) = 0;

  // The console cue.
  virtual void Cue() = 0;
  // A pause: waits for a key, at most `seconds` (0: without a time limit, after dropping keys
  // typed ahead).
  virtual void Pause(int seconds) = 0;

  // Polls for ESC (a waiting key is used up either way) and asks the quit question on ESC.
  virtual QuitPoll PollQuit() = 0;
  // Waits up to `milliseconds` for a key; true when one came and it was ESC.
  virtual bool EscapeWithin(int milliseconds) = 0;

  // The box of a walk that found more files than the table holds: the count, then a key.
  virtual void ShowOverflow(unsigned fileCount) = 0;
  // The box of a failure that leaves the user's data elsewhere: `first`, then the line that
  // `second` gives (computed while the first line stands), then a pause of a minute.
  virtual void ShowFailureBox(const std::string& first,
                              const std::function<std::string()>& second) = 0;
  // The cursor where a child program's own messages would appear.
  virtual void PlaceCursorForChild() = 0;

  // A work file could not be opened, or written: the message, the cue, a key, ExitRequest{1}.
  [[noreturn]] virtual void FailWorkOpen() = 0;
  [[noreturn]] virtual void FailWorkWrite(platform::IoError error) = 0;

  // The disk-error prompt of the operating system's critical errors.
  virtual platform::CriticalAnswer DiskError(int code) = 0;
};

}  // namespace tovik
