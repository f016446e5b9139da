// Process environment, clock, standard streams, child programs, free space, volume labels and
// the critical-error hook.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace tovik::platform {

// Environment variable converted to CP932; nullopt when unset (or not representable).
std::optional<std::string> GetEnv(const std::string& name);

// Calendar time in whole seconds.
std::uint32_t NowSeconds();

// CP932 text to the standard error stream, converted to the user's locale encoding.
void WriteStderr(const std::string& cp932);

// Runs a program directly (no shell) with an argument vector and waits for it. The standard
// output is appended to `appendStdoutTo` (a DOS path) when given, or discarded with
// `discardStdout`. Returns the exit status, or -1 when the program could not be started.
struct RunOptions {
  std::optional<std::string> appendStdoutTo;
  bool discardStdout = false;
};
int RunProgram(const std::string& hostProgram, const std::vector<std::string>& cp932Args,
               const RunOptions& options);

// Host path of a companion program: beside the running executable first, then along PATH.
std::optional<std::string> FindCompanionProgram(const std::string& name);

// The drive's free-space figures in the form of the DOS call (16-bit cluster counts, clamped
// as DOS reports large drives). `drive` is 1 for A. False for a drive that does not exist.
struct DiskFree {
  std::uint16_t totalClusters = 0;
  std::uint16_t freeClusters = 0;
  std::uint16_t sectorsPerCluster = 0;
  std::uint16_t bytesPerSector = 0;
};
bool GetDiskFree(int drive, DiskFree& out);

// Volume labels of drives (11 bytes at most, CP932). A directory drive keeps its label in a
// hidden file of its root directory. The directory search with kAttrVolume shows it.
bool DeleteVolumeLabel(char drive);                          // true when one was removed
int CreateVolumeLabel(char drive, const std::string& label);  // 0 success, 0xFF refused

// Critical errors: device-level failures (an I/O error, a drive that is not ready, a write to
// a read-only medium) call the installed handler with the DOS critical-error code (0 write
// protected, 2 not ready, 10 write fault, 11 read fault, 12 general failure) before the
// operation fails. Retry repeats the operation; Fail lets it fail normally. An Abort is the
// handler's own business (it ends the run, for example by throwing).
enum class CriticalAnswer { Retry, Fail };
using CriticalHandler = std::function<CriticalAnswer(int code)>;
void SetCriticalErrorHandler(CriticalHandler handler);  // empty handler: operations just fail
// Called by platform operations; returns the handler's answer (Fail without a handler).
CriticalAnswer RaiseCriticalError(int code);

// Ctrl-Break checking (SIGINT ends the program while on; off, Ctrl-C is an ordinary key).
void SetBreakCheck(bool on);

}  // namespace tovik::platform
