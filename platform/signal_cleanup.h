// Work files that a fatal signal must not leave behind in a shared work directory.
#pragma once

#include <string>
#include <vector>

namespace tovik::platform {

// From now on SIGTERM, SIGHUP, SIGQUIT and SIGINT (while Ctrl-Break checking is on) remove
// these files, then end the process as the signal would have. The host paths of the DOS paths
// are fixed now, since a signal handler can work nothing out. As for the run's own deletion,
// only regular files of the user are removed. A later call replaces the list. A signal that
// the process inherited as ignored stays ignored. Handlers installed later (the terminal's)
// come first and hand the signal on.
void RemoveOnFatalSignal(const std::vector<std::string>& dosPaths);

// While set (a group id above 0), such a signal also ends this process group: a child run in a
// group of its own would otherwise outlive the program. 0 clears it.
void EndGroupOnFatalSignal(int processGroup);

namespace detail {
// The handler that SetBreakCheck puts on SIGINT when the break is on; nullptr while no files
// are listed.
using SignalHandler = void (*)(int);
SignalHandler FatalSignalCleanup();
}  // namespace detail

}  // namespace tovik::platform
