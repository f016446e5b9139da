// Keyboard input: single bytes, special keys as the SpecialKeys control codes while redefined,
// a double-byte character as two bytes, lead byte first. Nothing is echoed.
#pragma once

namespace tovik {

int KeyWaiting();  // 0 none, 255 a key waits
// As KeyWaiting, waiting up to milliseconds for a key; the key stays to be read.
int KeyWaitingWithin(int milliseconds);
int ReadKey();  // waits; 0-255
void FlushKeyboard();
int FlushAndGetKey();
int GetKeyUpper();
int EscPressed();  // 1 when a waiting key was ESC; the key is used up either way
void WaitKeyOrTimeout(int seconds);

}  // namespace tovik
