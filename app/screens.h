// The small fixed screens: title, quit question, hints, paused errors, the disk-error prompt.
#pragma once

#include "platform/system.h"

namespace tovik {

void ShowTitleScreen();
int ConfirmQuit();  // 0 quit confirmed, 1 go on
void ShowQuitHint();
void ShowErrorPause(const char* message);
// 79 blanks in colour 7 on rows 16 to 22.
void ClearMessageArea();
// The critical-error prompt; retry, or abort: throws ExitRequest so that the entry point runs
// Shutdown.
platform::CriticalAnswer OnCriticalError(int code);

}  // namespace tovik
