// Resets of the console's run state, for a fresh headless console in tests. Internal to
// console/.
#pragma once

namespace tovik::console_internal {

void ResetScreenState();    // attribute, cursor records, number field, key definitions
void ResetKeyboardState();  // keys already read ahead from the backend

}  // namespace tovik::console_internal
