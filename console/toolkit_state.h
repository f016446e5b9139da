// Resets of the console's run state, for a fresh headless console in tests. Internal to
// console/.
#pragma once

namespace tovik::console_internal {

void ResetScreenState();    // attribute, cursor records, number field, key definitions
void ResetKeyboardState();  // keys already read ahead from the backend
// Ctrl-Break checking as last set (on at start, as the operating system has it).
bool BreakCheckOn();

}  // namespace tovik::console_internal
