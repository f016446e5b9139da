// File streams with the DOS C runtime's semantics, opened by DOS path.
//
// Text mode: writing turns "\n" into CR LF; reading turns CR LF into "\n" and ends at a 0x1A
// byte, as the DOS runtime does. A lone CR is kept. Offsets (Tell, Seek, Size) are always
// physical byte offsets in the file, in text mode too, so that offsets remembered while
// reading text can be used to seek back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace tovik::platform {

enum class OpenMode {
  Read,             // existing file, read only ("r")
  Write,            // create or truncate, write only ("w")
  Append,           // create when missing, every write at the end ("a")
  ReadWrite,        // existing file, read and write, at the start ("r+")
  ReadWriteCreate,  // create when missing (no truncation), read and write ("r+" or "w+")
  CreateNew,        // create exclusively; fails with Exists when the name exists ("wx+")
};

enum class Translation { Text, Binary };

enum class Whence { Begin, Current, End };

class File {
 public:
  File() = default;
  // Opens dosPath; check ok() or error() afterwards. Work files (see OpenWorkFile) add the
  // symlink and owner checks.
  File(const std::string& dosPath, OpenMode mode, Translation tr);
  ~File();  // closes, ignoring errors (and without critical-error prompts)
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool ok() const { return fd_ >= 0; }
  IoError error() const { return error_; }  // error of the last failed operation

  // Reads up to n bytes (text mode: translated, stopping at 0x1A). Returns the count, 0 at the
  // end, -1 on error.
  long Read(void* buf, std::size_t n);
  // The rest of the file into `bytes` (replacing what it held): as much as the open found at
  // once, then whatever a growing file added since. False on a read error.
  bool ReadToEnd(std::string& bytes);
  // fgets: reads up to and including "\n", at most maxBytes - 1 bytes. False when nothing could
  // be read (end of file or error); line is then empty.
  bool ReadLine(std::string& line, std::size_t maxBytes);
  // Writes n bytes (text mode: "\n" becomes CR LF). Returns n on success, -1 on error (a short
  // write reports DiskFull).
  long Write(const void* buf, std::size_t n);
  bool WriteString(const std::string& s) { return Write(s.data(), s.size()) == long(s.size()); }
  bool Seek(std::int64_t offset, Whence whence = Whence::Begin);
  // Reads from here on in the translation tr: a file probed in binary and then read as text is
  // opened once. For a file opened to read only; seek to where the text reading starts.
  void ReadAs(Translation tr) { tr_ = tr; }
  std::int64_t Tell();  // physical offset of the next byte to be read or written; -1 on error
  std::int64_t Size();  // -1 on error
  // For a file opened to read only: its size as the open found it, without asking again (a
  // reader that probes a file just opened); Size() when the drive did not tell.
  std::int64_t SizeWhenOpened() { return openedSize_ >= 0 ? openedSize_ : Size(); }
  // For a file opened to read only, of at most `limit` bytes: reads it whole and keeps every
  // byte buffered, so that no seek or read after costs a system call (a file read at many
  // places, such as a work file of records looked up by offset). False, with nothing changed
  // but the offset at the start, when it is larger or a read fails.
  bool KeepWhole(std::int64_t limit);
  // The raw bytes of a file kept whole, for readers on other threads (text_lines.h); empty
  // when it is not kept whole. They stay while the file is open and not written.
  std::string_view KeptBytes() const {
    return keptWhole_ ? std::string_view(rbuf_) : std::string_view();
  }
  bool Truncate(std::int64_t length);
  bool Flush();  // buffered bytes to the kernel
  bool Sync();   // Flush, then to the medium (fsync); never retried after a failure
  bool Close();  // Flush and close; false when either failed. Safe to call twice.

 private:
  friend class Directory;
  friend File OpenWorkFile(const std::string& dosPath, OpenMode mode, Translation tr);
  // The host path of a work-file name that OpenWorkFile refuses because something else holds it:
  // a symbolic link, or a file or directory of another user. nullopt when the name is free or
  // holds the user's own file or directory.
  std::optional<std::string> ForeignWorkFile(const std::string& dosPath);
  friend class ReplacementFile;
  void Open(const std::string& dosPath, OpenMode mode, Translation tr, bool workFile);
  void Adopt(int fd, Translation tr);
  int FillBuffer();                           // 1 more bytes buffered, 0 end of file, -1 error
  void NoteEnd(bool shortRead);               // after a read that moved kernelAt_
  long ReadDirect(char* out, std::size_t n);  // binary, nothing read ahead
  bool DropReadBuffer();
  bool WriteAll(const char* data, std::size_t n);
  long ReadText(char* out, std::size_t n, std::string* line, std::size_t lineRoom);
  bool Fail(IoError e);
  void CloseQuietly() noexcept;
  int fd_ = -1;
  bool prompts_ = true;  // device failures go to the critical-error handler
  Translation tr_ = Translation::Binary;
  bool append_ = false;
  IoError error_ = IoError::None;
  std::string rbuf_;              // raw bytes read ahead
  std::size_t rpos_ = 0;          // next unread byte of rbuf_
  std::int64_t rbase_ = 0;        // file offset of rbuf_[0]
  std::int64_t kernelAt_ = -1;    // the descriptor's offset when this object knows it, else -1
  std::int64_t openedSize_ = -1;  // size found by an open to read only, else -1
  // A read met the end that the open found, with no seek since: reading on at the end of a
  // file opened to read only asks the kernel again only after a seek.
  bool atEnd_ = false;
  bool sought_ = false;     // the kernel offset was moved: the next read takes a small block
  bool keptWhole_ = false;  // rbuf_ holds the whole file from offset 0, for good
  bool eofMark_ = false;    // text mode met 0x1A
  std::string wbuf_;        // raw bytes not yet written
};

// The files of one directory, opened to read by the names its search showed: the directory is
// resolved once, and on a host directory each file is opened inside it, at the cost of its own
// name alone. Anything else (a disk image, a name the directory no longer holds, a failure)
// goes by the whole path, as File does, with its errors and prompts.
class Directory {
 public:
  // `prefix`: the directory's DOS path as a file name is appended to it ("A:\GAMES\", "A:").
  explicit Directory(std::string prefix);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  const std::string& prefix() const { return prefix_; }
  // As File(prefix() + dosName, OpenMode::Read, tr).
  File OpenToRead(const std::string& dosName, Translation tr) const;
  // True when OpenQuietly may find files: a host directory, read through the real calls (a
  // test that swaps them sees every call come from one thread, in order).
  bool OpensQuietly() const;
  // As OpenToRead, from any thread, where that needs no listing and no prompt: an ASCII 8.3
  // name of a regular file that holds exactly that name in upper case, or any name whose host
  // name `listed` gives (ListedHostName). The file never prompts (a failed read leaves its
  // error). nullopt for anything else, which OpenToRead then meets.
  std::optional<File> OpenQuietly(const std::string& dosName, Translation tr,
                                  const std::string* listed = nullptr) const;
  // The host name the directory's listing holds for a name that is no ASCII 8.3 name, looked up
  // on the one thread that may read the listing, for OpenQuietly on another; nullopt for an
  // ASCII 8.3 name, which needs none, and for a name the listing lacks.
  std::optional<std::string> ListedHostName(const std::string& dosName) const;

 private:
  // The file of a descriptor just opened to read inside the directory, when it is a regular
  // file; else the descriptor is closed.
  static std::optional<File> AdoptRegularFile(int fd, Translation tr);
  std::string prefix_;
  std::string host_;
  int fd_ = -1;  // the host directory (O_PATH)
};

// Opens a work file: as File, but refuses a symbolic link (O_NOFOLLOW) and a file that belongs
// to another user (AccessDenied), since work directories such as /tmp are shared. A work file
// that it creates is readable by its owner only.
File OpenWorkFile(const std::string& dosPath, OpenMode mode, Translation tr);
// The host path of a work-file name that OpenWorkFile refuses because something else holds it:
// a symbolic link, or a file or directory of another user. nullopt when the name is free or
// holds the user's own file or directory.
std::optional<std::string> ForeignWorkFile(const std::string& dosPath);

// Whole-file operations by DOS path. They return IoError::None on success. RemoveFile refuses a
// directory (AccessDenied); RenameFile refuses an existing target (Exists).
IoError RemoveFile(const std::string& dosPath);
IoError RenameFile(const std::string& fromDosPath, const std::string& toDosPath);
bool FileExists(const std::string& dosPath);  // a regular file (not a directory)
bool DirectoryExists(const std::string& dosPath);

struct FileStatus {
  std::uint32_t size = 0;
  std::uint32_t mtime = 0;  // seconds since the epoch (the comparison key of list statistics)
  std::uint16_t dosDate = 0;
  std::uint16_t dosTime = 0;
  std::uint8_t attr = 0;  // DOS attribute bits (find.h)
};
bool StatFile(const std::string& dosPath, FileStatus& out);

// What a rewrite does with a target that is a symbolic link. Replace: the link itself gives way
// to the new file (names the program owns, such as a volume label file). Follow: the file the
// link chain ends at is rewritten in its own directory and the link stays, so that a card file,
// deletion file, report or cache kept elsewhere through a link stays there; a dangling link
// gets its target created.
enum class Links { Replace, Follow };

// A file rewritten as a whole: written to a temporary file created exclusively in the target's
// directory (hidden, so no directory search shows it; with the old target's permission bits),
// then Commit() flushes it to disk, closes it, renames it over the target and flushes the
// directory. Destroying it uncommitted (or a failed Commit) removes the temporary file and
// leaves the target as it was.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& targetDosPath, Translation tr = Translation::Binary,
                           Links links = Links::Replace);
  // The same for a file named by its host path (an output file named on a command line); links
  // are followed, as a user who names a link expects the file it leads to to be written.
  struct HostPath {
    std::string path;
  };
  explicit ReplacementFile(const HostPath& target, Translation tr = Translation::Binary);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  bool ok() const { return file_.ok(); }
  IoError error() const { return error_; }
  File& file() { return file_; }
  // False when any step failed, a write through file() included (even one whose failure the
  // caller passed over); the target is then as it was, except when only the final
  // flush of the directory failed: the rename has happened, but may not survive a crash.
  bool Commit();
  // Where the new contents are being written until Commit, for a library that writes the file
  // through its own descriptor (closed again before Commit); empty when nothing was created.
  const std::string& temporaryHostPath() const { return tempHost_; }

 private:
  void Begin(const std::string& targetHost, Translation tr);
  void Abandon();
  std::string target_;
  std::string tempHost_;
  std::string dirHost_;
  File file_;
  IoError error_ = IoError::None;
  bool done_ = false;
};

namespace detail {
// The host path that the symbolic-link chain of hostPath's last component ends at (hostPath
// itself when it is no link); a relative link counts from its own directory. Directories on the
// way are left as they are: renaming inside them reaches the same directory. A chain longer
// than the kernel follows is given as far as it was followed, so that opening it fails as the
// kernel fails it.
std::string FollowFileLinks(const std::string& hostPath);
}  // namespace detail

}  // namespace tovik::platform
