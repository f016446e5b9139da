#include "catalogue/export.h"

#include <cstdio>

#include "catalogue/export_writers.h"
#include "platform/errors.h"
#include "text/encoding.h"

namespace tovik::catalogue {

const std::vector<std::string> kRecordColumns = {
    "card_file", "card",    "deleted",     "disk",        "directory", "name",
    "size",      "date",    "time",        "type",        "category",  "forum_id",
    "library",   "members", "description", "text_sample", "raw"};

std::optional<ExportFormat> ExportFormatNamed(const std::string& name) {
  if (name == "csv") return ExportFormat::Csv;
  if (name == "json") return ExportFormat::Json;
  if (name == "jsonl") return ExportFormat::JsonLines;
  if (name == "sqlite") return ExportFormat::Sqlite;
  if (name == "html") return ExportFormat::Html;
  return std::nullopt;
}

std::unique_ptr<RecordWriter> MakeWriter(ExportFormat format, const std::string& hostPath,
                                         std::string* error) {
  if (format == ExportFormat::Sqlite) {
    if (hostPath == "-") {
      if (error) *error = "a database cannot be written to the standard output";
      return nullptr;
    }
    return detail::MakeSqliteWriter(hostPath, error);
  }
  std::unique_ptr<detail::ExportOutput> out = detail::ExportOutput::Open(hostPath, error);
  if (!out) return nullptr;
  switch (format) {
    case ExportFormat::Csv:
      return detail::MakeCsvWriter(std::move(out));
    case ExportFormat::Json:
      return detail::MakeJsonWriter(std::move(out), false);
    case ExportFormat::JsonLines:
      return detail::MakeJsonWriter(std::move(out), true);
    case ExportFormat::Html:
      return detail::MakeHtmlWriter(std::move(out));
    case ExportFormat::Sqlite:
      break;
  }
  return nullptr;
}

namespace detail {

namespace {

// The UTF-8 character at text[at] (as Utf8CharAt, without copying the text).
std::optional<Utf8Char> Utf8At(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(at);
  std::size_t length;
  char32_t code;
  if (lead < 0x80) return Utf8Char{lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return std::nullopt;
    code = code << 6 | (byte(at + k) & 0x3F);
  }
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return std::nullopt;
  return Utf8Char{code, length};
}

}  // namespace

std::unique_ptr<ExportOutput> ExportOutput::Open(const std::string& hostPath, std::string* error) {
  std::unique_ptr<ExportOutput> out(new ExportOutput);
  if (hostPath != "-") {
    out->file_ =
        std::make_unique<platform::ReplacementFile>(platform::ReplacementFile::HostPath{hostPath});
    if (!out->file_->ok()) {
      if (error) *error = hostPath + ": " + platform::Describe(out->file_->error());
      return nullptr;
    }
  }
  out->buffer_.reserve(kFlushAt + kFlushAt / 2);
  out->handed_.reserve(kFlushAt + kFlushAt / 2);
  ExportOutput* self = out.get();
  out->writer_ = std::thread([self] { self->WriteHanded(); });
  return out;
}

ExportOutput::~ExportOutput() {
  WaitIdle();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void ExportOutput::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
  if (failed_) {
    buffer_.clear();
    return;
  }
  std::swap(buffer_, handed_);
  pending_ = true;
  lock.unlock();
  changed_.notify_all();
}

void ExportOutput::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !pending_; });
}

void ExportOutput::WriteHanded() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    lock.unlock();
    const bool ok = handed_.empty() || (file_ ? file_->file().WriteString(handed_)
                                              : std::fwrite(handed_.data(), 1, handed_.size(),
                                                            stdout) == handed_.size());
    handed_.clear();
    lock.lock();
    if (!ok) failed_ = true;
    pending_ = false;
    changed_.notify_all();
  }
}

bool ExportOutput::Finish() {
  if (finished_) return false;
  finished_ = true;
  Flush();
  WaitIdle();
  if (!file_) return !failed_ && std::fflush(stdout) == 0;
  // A failed write is remembered by the file too: Commit then removes it.
  return !failed_ && file_->Commit();
}

std::string JoinLines(const CardRecord& record) {
  std::string text;
  for (std::size_t i = 0; i < record.raw.size(); ++i) {
    if (i) text += '\n';
    text += record.raw[i];
  }
  return text;
}

std::string JoinMembers(const CardRecord& record) {
  std::string text;
  for (std::size_t i = 0; i < record.members.size(); ++i) {
    if (i) text += '\n';
    text += record.members[i];
  }
  return text;
}

void AppendJsonString(std::string& out, std::string_view text, bool forScript) {
  static const char kHex[] = "0123456789abcdef";
  auto unicode = [&](unsigned c) {
    out += "\\u";
    out += kHex[(c >> 12) & 15];
    out += kHex[(c >> 8) & 15];
    out += kHex[(c >> 4) & 15];
    out += kHex[c & 15];
  };
  out += '"';
  std::size_t plainFrom = 0;
  std::size_t i = 0;
  auto flushPlain = [&] { out.append(text.substr(plainFrom, i - plainFrom)); };
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Only a whole, valid UTF-8 character goes through as it is.
      std::optional<Utf8Char> ch = Utf8At(text, i);
      if (!ch) {
        flushPlain();
        out += "\xEF\xBF\xBD";
        plainFrom = ++i;
      } else if (forScript && (ch->code == 0x2028 || ch->code == 0x2029)) {
        flushPlain();
        unicode(ch->code);
        plainFrom = i += ch->length;
      } else {
        i += ch->length;
      }
      continue;
    }
    const char* escape = nullptr;
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default:
        break;
    }
    bool control = c < 0x20 || c == 0x7F;
    bool markup = forScript && (c == '<' || c == '>' || c == '&');
    if (!escape && !control && !markup) {
      ++i;
      continue;
    }
    flushPlain();
    if (escape) {
      out += escape;
    } else {
      unicode(c);
    }
    plainFrom = ++i;
  }
  flushPlain();
  out += '"';
}

}  // namespace detail

}  // namespace tovik::catalogue
