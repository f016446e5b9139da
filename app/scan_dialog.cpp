#include "app/scan_dialog.h"

#include <algorithm>
#include <cstring>

#include "app/screens.h"
#include "config/settings.h"
#include "console/boxes.h"
#include "console/field_editor.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "scan/scan_paths.h"
#include "scan/scan_texts.h"
#include "scan/volume_label.h"
#include "text/sjis.h"

namespace tovik {

namespace {

constexpr int kFirstRow = 5;
constexpr int kPromptColumn = 4;
constexpr int kValueColumn = 37;
constexpr int kValueWidth = static_cast<int>(kDialogValueMax);
constexpr int kValueBuffer = 40;
constexpr int kLabelWidth = 11;

constexpr int kNumberCap = 100000;

enum class Outcome { Start, Cancel, Restart };

// The decimal reading of a typed number: leading blanks, an optional sign, digits; no digits
// give 0. Capped, so that an absurdly long number is simply out of range.
int ReadNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < kNumberCap) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

bool Is(const std::string& text, char upper) {
  return text.size() == 1 && (text[0] == upper || text[0] == upper - 'A' + 'a');
}

void ShowPrompt(int row, const char* prompt, const std::string& value) {
  PrintAt(kPromptColumn, row, 7, prompt);
  PutText(value);
}

// Prompt, default and edit on one row; false on ESC.
bool AskRow(int row, const char* prompt, const std::string& value, std::string& result) {
  ShowPrompt(row, prompt, value);
  return EditPrompt(row, value, result);
}

void RejectInput() {
  ShowErrorPause(scan_texts::kInputError);
  ShowQuitHint();
}

std::string DiskDefault(const Settings& settings, const Pass& pass) {
  switch (settings.DISKNO) {
    case -1:
      return "V";
    case 0:
      return "N";
    case -2:
      return pass.diskName;
    default:
      return std::to_string(settings.DISKNO);
  }
}

bool AskDisk(Settings& settings, Pass& pass, int row) {
  for (;;) {
    std::string input;
    if (!AskRow(row, scan_texts::kPromptDisk, DiskDefault(settings, pass), input)) return false;
    if (Is(input, 'N')) {
      settings.DISKNO = 0;
    } else if (Is(input, 'V')) {
      settings.DISKNO = -1;
    } else if (int number = ReadNumber(input); number != 0) {
      settings.DISKNO = number;
    } else {
      pass.diskName = input;
      settings.DISKNO = -2;
    }
    if (settings.DISKNO >= -2 && settings.DISKNO <= 999) return true;
    RejectInput();
    settings.DISKNO = 0;
  }
}

bool AskSearch(Settings& settings, int row) {
  for (;;) {
    std::string input;
    if (!AskRow(row, scan_texts::kPromptSearch, settings.SEARCH ? "Y" : "N", input)) return false;
    if (Is(input, 'N') || Is(input, 'Y')) {
      settings.SEARCH = Is(input, 'Y') ? 1 : 0;
      return true;
    }
    RejectInput();
  }
}

bool AskMergeLevel(Settings& settings, int row) {
  for (;;) {
    std::string input;
    if (!AskRow(row, scan_texts::kPromptMergeLevel, std::to_string(settings.MRGLEVEL), input)) {
      return false;
    }
    // Stored at once: a rejected level is offered again as the default.
    settings.MRGLEVEL = ReadNumber(input);
    if (settings.MRGLEVEL >= 0 && settings.MRGLEVEL <= 3) return true;
    RejectInput();
  }
}

// The floppy message, then Y (an error in the values: edit again) or N (go on).
Outcome AskConfirmation(const Settings& settings, int row) {
  for (;;) {
    const std::string& target = settings.targetPath;
    if (target.size() >= 2 && target[1] == ':') {
      std::string message = scan_texts::kInsertFloppy;
      message.replace(message.find("%c"), 2, 1, target[0]);
      ShowMessage(message.c_str(), 6);
    }
    std::string input;
    if (!AskRow(row, scan_texts::kPromptConfirm, "Y", input)) return Outcome::Cancel;
    if (Is(input, 'Y')) {
      DrawBox(1, 4, 78, 15, 4);
      ClearMessageArea();
      ShowQuitHint();
      return Outcome::Restart;
    }
    if (Is(input, 'N')) return Outcome::Start;
  }
}

Outcome CheckVolumeLabel(const Settings& settings, Pass& pass, char drive) {
  for (;;) {
    std::string& volumeLabel = pass.volumeLabel;
    volumeLabel = ReadVolumeLabel(settings, drive);
    ClearMessageArea();
    DrawBox(13, 17, 66, 21, 5);
    PrintAt(16, 18, 7, scan_texts::kLabelIs);
    if (volumeLabel.empty()) {
      SetTextAttr(2);
      PutText(scan_texts::kNoLabel);
    } else {
      SetTextAttr(6);
      PutText(volumeLabel);
    }
    SetTextAttr(7);
    const int option = ChooseOption(17, 20, scan_texts::kLabelChoices);
    if (option == 0) {
      ClearMessageArea();
      return Outcome::Start;
    }
    if (option == 2) {
      AskVolumeLabel(drive, volumeLabel);
      continue;
    }
    ClearMessageArea();
    return Outcome::Restart;
  }
}

Outcome RunDialogOnce(Configuration& config, Library& library, Pass& pass) {
  Settings& settings = config.settings;
  FlushKeyboard();
  ShowQuitHint();
  int row = kFirstRow;
  std::string input;

  if (!AskRow(row, scan_texts::kPromptTarget, settings.targetPath, input)) return Outcome::Cancel;
  settings.targetPath = input;
  UpperSjis(settings.targetPath);
  ++row;

  if (!settings.WILDCARD.empty()) {
    if (!AskRow(row, scan_texts::kPromptWildcard, settings.WILDCARD, input)) {
      return Outcome::Cancel;
    }
    UpperSjis(input);
    settings.WILDCARD = input.empty() ? "*.*" : input;
    ++row;
  }

  if (!AskDisk(settings, pass, row)) return Outcome::Cancel;
  ++row;
  if (!AskSearch(settings, row)) return Outcome::Cancel;
  ++row;
  if (!AskRow(row, scan_texts::kPromptCardFile, settings.cardPath, input)) return Outcome::Cancel;
  settings.cardPath = input;
  ++row;
  if (!AskMergeLevel(settings, row)) return Outcome::Cancel;
  ++row;

  if (settings.librarySetGiven) {
    if (!AskRow(row, scan_texts::kPromptLibrarySet, settings.librarySetNames, input)) {
      return Outcome::Cancel;
    }
    if (input != settings.librarySetNames) library.reloadPending = true;
    settings.librarySetNames = input;
    ++row;
  }

  Outcome confirmed = AskConfirmation(settings, row + 1);
  if (confirmed != Outcome::Start) return confirmed;
  return CheckVolumeLabel(settings, pass, TargetDrive(settings.targetPath));
}

}  // namespace

int RunScanDialog(Configuration& config, Library& library, Pass& pass) {
  for (;;) {
    switch (RunDialogOnce(config, library, pass)) {
      case Outcome::Start:
        return 0;
      case Outcome::Cancel:
        return 1;
      case Outcome::Restart:
        break;
    }
  }
}

bool EditPrompt(int row, const std::string& current, std::string& result) {
  char buffer[kValueBuffer + 1];
  FillBytes(buffer, ' ', kValueBuffer);
  buffer[kValueBuffer] = '\0';
  std::memcpy(buffer, current.data(), std::min<std::size_t>(current.size(), kValueBuffer));
  // The editor keeps kValueWidth cells; cut there now, never through a double-byte character.
  CutToColumns(buffer, kValueWidth);
  FillBytes(buffer + std::strlen(buffer), ' ', kValueWidth - std::strlen(buffer));
  buffer[kValueWidth] = '\0';
  for (;;) {
    SetCursorShown(1);
    const int result_code = EditField(buffer, kValueWidth, 0, kValueColumn, row);
    SetCursorShown(0);
    if (result_code == kFieldAccept) {
      TrimRight(buffer);
      result = buffer;
      return true;
    }
    if (result_code == kFieldCancel) return false;
  }
}

int AskVolumeLabel(char drive, const std::string& label) {
  for (;;) {
    DrawBox(22, 18, 57, 22, 6);
    PrintAt(26, 19, 7, scan_texts::kAskLabel);
    PrintAt(34, 21, 7, "-----------");
    char buffer[kLabelWidth + 1];
    FillBytes(buffer, ' ', kLabelWidth);
    buffer[kLabelWidth] = '\0';
    std::memcpy(buffer, label.data(), std::min<std::size_t>(label.size(), kLabelWidth));
    for (;;) {
      SetCursorShown(1);
      const int result = EditField(buffer, kLabelWidth, 0, 34, 20);
      SetCursorShown(0);
      if (result == kFieldCancel) return -1;
      if (result != kFieldAccept) continue;
      TrimRight(buffer);
      if (buffer[0] == '\0') return 0;
      if (WriteVolumeLabel(drive, buffer) == 0) return 0;
      ShowMessageAt(scan_texts::kBadLabel, 20, 2);
      WaitKeyOrTimeout(5);
      break;
    }
  }
}

}  // namespace tovik
