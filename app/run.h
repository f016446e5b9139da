// One run of the program: everything it owns, from start-up to Shutdown.
#pragma once

#include <string>

#include "app/console_ui.h"
#include "config/settings.h"
#include "library/library.h"
#include "platform/drive.h"
#include "scan/file_table.h"

namespace tovik {

// The special keys the run redefines; their definitions before it are given back at the end.
constexpr int kSpecialKeyCount = 11;

// What the run took over and must give back, and how far it got.
struct Takeover {
  bool begun = false;
  bool keysRedefined = false;
  bool consoleStarted = false;
  bool shutDown = false;
  char savedKeys[kSpecialKeyCount][16] = {};
};

// The single records of a run: the drives, one configuration, one pass at a time, one library.
struct Run {
  // The drive letters as the environment maps them at start-up, in use for the whole run.
  platform::DriveTable drives = platform::DriveTable::FromEnvironment();
  platform::DriveTableInUse drivesInUse{drives};
  Configuration config;
  Pass pass;
  Library library;
  Takeover takeover;
  // Printed to the standard error stream by Shutdown, then emptied: a line that must outlive
  // the screen.
  std::string exitMessage;
  ConsoleUi ui{config.workFiles, exitMessage};

  Run() = default;
  Run(const Run&) = delete;  // the UI refers into it
  Run& operator=(const Run&) = delete;
};

}  // namespace tovik
