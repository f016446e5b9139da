// Process environment, clock, standard streams, child programs, free space, volume labels and
// the critical-error hook.
#pragma once

#include <chrono>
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
// A monotonic clock that is cheap to read (a few nanoseconds) at the price of its resolution
// (a few milliseconds): for pacing work that runs in tight loops.
std::chrono::nanoseconds CoarseMonotonicTime();

// CP932 text to the standard error stream in the character set of the locale that was in
// force when PrepareStderr ran (the first WriteStderr runs it otherwise). A set that cannot
// hold Japanese (ASCII, the C and POSIX locales, a Latin set) gets UTF-8 instead, as the
// screen does; in a Japanese set (EUC-JP, Shift_JIS) what it cannot show becomes "?".
void WriteStderr(const std::string& cp932);
// Fixes the character set of WriteStderr and opens its converters. The program calls it right
// after setlocale, before it opens any file: converters need a free file descriptor to open
// but none to convert, so the messages about running short of descriptors still come out.
void PrepareStderr();
// UTF-8 text to the standard error stream in the locale's character set, as WriteStderr does
// for CP932 (a set that cannot hold Japanese gets UTF-8; in a Japanese set what it cannot show
// becomes "?").
void WriteStderrUtf8(const std::string& utf8);
// True when the messages are to be Japanese: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty begins with "ja".
bool MessagesInJapanese();
// The same conversion for text a program writes itself (its answers on the standard output).
std::string ToLocaleText(const std::string& utf8);
// True when the standard error stream, or the standard output, is a terminal.
bool StderrIsTerminal();
bool StdoutIsTerminal();

// Runs a program directly (no shell) with an argument vector and waits for it. The arguments
// are passed as the bytes they are (CP932: the companion lister takes DOS paths); argv[0] is
// the program itself; the standard input is the null device. The standard output is appended to
// `appendStdoutTo` (a DOS path, opened like a work file: never through a symbolic link, never
// another user's file; the caller closes its own File on it first) when given, or discarded with
// `discardStdout`, else inherited. `hostProgram` without a "/" is looked for along PATH.
//
// With a `quietLimit`, the child runs in a process group of its own and is ended, with every
// process of that group (SIGKILL), once it has run that long without the file of
// `appendStdoutTo` growing (without appendStdoutTo: that long from its start); it is reaped
// before RunProgram returns kRunTimedOut. `whileWaiting` is called every kRunPollInterval or so
// while the child runs; should it throw, the child and its group are ended and reaped the same
// way before the exception goes on.
//
// Returns the exit status, 128 + the signal number when a signal ended it, kRunTimedOut, or -1
// when it could not be started.
struct RunOptions {
  std::optional<std::string> appendStdoutTo;
  bool discardStdout = false;
  std::chrono::milliseconds quietLimit{0};  // zero: no limit
  std::function<void()> whileWaiting;
};
constexpr int kRunTimedOut = -2;
constexpr std::chrono::milliseconds kRunPollInterval{20};
int RunProgram(const std::string& hostProgram, const std::vector<std::string>& programArgs,
               const RunOptions& options);

// Host path of a companion program: beside the running executable first, then along PATH.
std::optional<std::string> FindCompanionProgram(const std::string& name);

// What a host path names, following a final symbolic link (stat), as a user expects of a
// target given on the command line. Missing also for a dangling link and for a path through
// something that is no directory; Other for what cannot be looked at (no permission to search
// a directory of the path, a loop of links) and for what is neither a directory nor a regular
// file.
enum class HostPathKind { Missing, Directory, RegularFile, Other };
HostPathKind KindOfHostPath(const std::string& hostPath);

// The drive's free-space figures in the form of the DOS call. `drive` is 1 for A (0 the
// current drive). False for a drive that does not exist or is not ready.
// The rule: bytesPerSector is 512; sectorsPerCluster is the smallest power of two up to 64
// that brings the drive's total below 65,536 clusters; both cluster counts (free space as the
// user may use it) are then clamped to 65,535, so a drive beyond 2 GB shows as about 2 GB, as
// DOS reports large drives. sectorsPerCluster x bytesPerSector never exceeds 32,768, so the
// cluster size fits 16 bits.
struct DiskFree {
  std::uint16_t totalClusters = 0;
  std::uint16_t freeClusters = 0;
  std::uint16_t sectorsPerCluster = 0;
  std::uint16_t bytesPerSector = 0;
};
bool GetDiskFree(int drive, DiskFree& out);

// Volume labels of drives (11 bytes at most, CP932). A directory drive keeps its label in a
// hidden file of its root directory (".tovik-volume-label", the label's bytes); the directory
// search with kAttrVolume shows it and no other search does. A label is stored in upper case.
// CreateVolumeLabel refuses (0xFF) an empty or blank label, one over 11 bytes, one with a
// character DOS forbids in labels (controls and "*+,./:;<=>?[\]|), and a drive that does not
// exist, is not ready or cannot be written.
bool DeleteVolumeLabel(char drive);                           // true when one was removed
int CreateVolumeLabel(char drive, const std::string& label);  // 0 success, 0xFF refused
// The label rule CreateVolumeLabel applies before it looks at the drive.
bool ValidVolumeLabel(const std::string& label);

// Critical errors: device-level failures (an I/O error, a drive that is not ready, a write to
// a read-only medium) call the installed handler with the DOS critical-error code (0 write
// protected, 2 not ready, 10 write fault, 11 read fault, 12 general failure) before the
// operation fails. They are raised by File opens, reads and writes, ReplacementFile's
// creation, RemoveFile, RenameFile and the directory search (not ready only); fsync and close
// failures are reported without it. Retry repeats the operation; Fail lets it fail normally. An
// Abort is the handler's own business (it ends the run, for example by throwing).
enum class CriticalAnswer { Retry, Fail };
using CriticalHandler = std::function<CriticalAnswer(int code)>;
void SetCriticalErrorHandler(CriticalHandler handler);  // empty handler: operations just fail
// Called by platform operations; returns the handler's answer (Fail without a handler).
CriticalAnswer RaiseCriticalError(int code);

// Ctrl-Break checking (SIGINT ends the program while on, removing the files given to
// RemoveOnFatalSignal; off, SIGINT is ignored by the process and Ctrl-C is an ordinary key).
void SetBreakCheck(bool on);

}  // namespace tovik::platform
