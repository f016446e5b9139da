// Stand-ins for the fixed screens while app/screens.cpp is not part of the build: the quit
// question answers from the scripted keys ("Y" quits), the paused error shows its message.
#include "app/screens.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace tovik {

int ConfirmQuit() {
  return GetKeyUpper() == 'Y' ? 0 : 1;
}
void ClearMessageArea() {
  for (int row = 16; row <= 22; ++row) PrintAt(0, row, 7, std::string(79, ' '));
}
void ShowErrorPause(const char* message) {
  ShowMessage(message, 2);
}

}  // namespace tovik
