// Inside catalogue/: the output every writer shares and the makers of each format's writer.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "catalogue/export.h"
#include "platform/file.h"

namespace tovik::catalogue::detail {

// Bytes to a file that appears whole at Finish, or to the standard output ("-"). Writes are
// gathered and handed in large pieces to a thread that writes them, while the next are made.
// An unfinished file is removed when this goes.
class ExportOutput {
 public:
  // nullptr with `error` set when the temporary file cannot be made.
  static std::unique_ptr<ExportOutput> Open(const std::string& hostPath, std::string* error);
  ~ExportOutput();
  ExportOutput(const ExportOutput&) = delete;
  ExportOutput& operator=(const ExportOutput&) = delete;

  void Write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushAt) Flush();
  }
  std::string& buffer() { return buffer_; }  // for appending in place; Write(""), then, to flush
  bool Finish();

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  ExportOutput() = default;
  void Flush();       // hands buffer_ to the writing thread
  void WaitIdle();    // until the writing thread has written what it was handed
  void WriteHanded();  // the writing thread
  std::unique_ptr<platform::ReplacementFile> file_;  // none: the standard output
  std::string buffer_;
  std::string handed_;  // the writing thread's while pending_
  bool pending_ = false;
  bool stopping_ = false;
  bool failed_ = false;  // set by the writing thread, read after WaitIdle
  bool finished_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;
};

// The text of a record's list fields in one CSV field or table column.
std::string JoinLines(const CardRecord& record);  // the raw lines, "\n" between them
std::string JoinMembers(const CardRecord& record);

// `text` as a JSON string, quotes included. A byte that starts no UTF-8 character becomes
// U+FFFD. `forScript` also escapes "<", ">", "&" and U+2028/9, so that the string can stand
// inside an HTML <script> element.
void AppendJsonString(std::string& out, std::string_view text, bool forScript = false);

std::unique_ptr<RecordWriter> MakeCsvWriter(std::unique_ptr<ExportOutput> out);
std::unique_ptr<RecordWriter> MakeJsonWriter(std::unique_ptr<ExportOutput> out, bool lines);
std::unique_ptr<RecordWriter> MakeHtmlWriter(std::unique_ptr<ExportOutput> out);
std::unique_ptr<RecordWriter> MakeSqliteWriter(const std::string& hostPath, std::string* error);

}  // namespace tovik::catalogue::detail
