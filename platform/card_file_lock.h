// The lock of a card file, held by every program that merges into it, for the whole read, merge
// and replacement of the card file, its deletion file and its disk report.
//
// The lock is an advisory flock on a hidden lock file in the real card file's directory (a card
// file reached through a symbolic link is locked where its target lies): ".<name>.lock", the
// name in lower case so that the spellings of one DOS name share one lock. Not the card file
// itself: a merge replaces it by rename, and a process waiting on the old file would then get a
// lock that nobody else checks. The lock file is never renamed nor removed (removing it would let
// a newcomer lock a fresh file while another process still waits on the old one); it stays empty,
// hidden from directory searches. A lock ends with the process that holds it, a crash included.
//
// The lock file is opened without following links and only as a regular file. A lock file of
// another user is used as it is: it is only locked, never read or written, and whoever can create
// files in that directory can replace the card file anyway.
#pragma once

#include <string>

namespace tovik::platform {

class CardFileLock {
 public:
  enum class Status {
    Held,         // this object holds the lock
    Busy,         // another holder has it
    Unavailable,  // no lock file can be had: a directory that refuses it (read-only, missing),
                  // a link or a non-regular file under its name, a card file on an image drive
  };

  // Takes the lock of the card file at cardDosPath when it is free; Busy when it is not.
  static CardFileLock TryLock(const std::string& cardDosPath);
  // Waits as long as another holder has it.
  static CardFileLock Lock(const std::string& cardDosPath);

  CardFileLock() = default;  // holds nothing (Unavailable)
  ~CardFileLock();
  CardFileLock(CardFileLock&& other) noexcept;
  CardFileLock& operator=(CardFileLock&& other) noexcept;
  CardFileLock(const CardFileLock&) = delete;
  CardFileLock& operator=(const CardFileLock&) = delete;

  Status status() const { return status_; }
  bool held() const { return status_ == Status::Held; }
  // Host path of the lock file ("" when none could be named).
  const std::string& lockPath() const { return lockPath_; }
  // Gives the lock up now; the object then holds nothing.
  void Release();

 private:
  static CardFileLock Take(const std::string& cardDosPath, bool wait);
  int fd_ = -1;
  Status status_ = Status::Unavailable;
  std::string lockPath_;
};

// Host path of the lock file of the card file at cardDosPath; "" on an image drive or when the
// path does not resolve.
std::string CardFileLockPath(const std::string& cardDosPath);

}  // namespace tovik::platform
