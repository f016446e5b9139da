// The streaming formats: CSV (RFC 4180) and JSON, as one array or one object a line.
#include <string>
#include <string_view>

#include "catalogue/export_writers.h"

namespace tovik::catalogue::detail {

namespace {

bool NeedsCsvQuotes(std::string_view field) {
  for (char c : field)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

void AppendCsvField(std::string& out, std::string_view field) {
  if (!NeedsCsvQuotes(field)) {
    out.append(field);
    return;
  }
  out += '"';
  for (std::size_t at = 0;;) {
    const std::size_t quote = field.find('"', at);
    out.append(field.substr(at, quote - at));
    if (quote == std::string_view::npos) break;
    out += "\"\"";
    at = quote + 1;
  }
  out += '"';
}

// Texts joined by "\n" as one field, quoted at once without a copy of the whole.
template <typename Texts>
void AppendCsvLines(std::string& out, const Texts& texts) {
  bool quoted = false;
  for (const std::string& text : texts) quoted = quoted || NeedsCsvQuotes(text);
  quoted = quoted || texts.size() > 1;
  if (quoted) out += '"';
  bool first = true;
  for (const std::string& text : texts) {
    if (!first) out += '\n';
    first = false;
    if (!quoted) {
      out.append(text);
      continue;
    }
    for (std::size_t at = 0;;) {
      const std::size_t quote = text.find('"', at);
      out.append(text, at, quote == std::string::npos ? std::string::npos : quote - at);
      if (quote == std::string::npos) break;
      out += "\"\"";
      at = quote + 1;
    }
  }
  if (quoted) out += '"';
}

class CsvWriter : public RecordWriter {
 public:
  explicit CsvWriter(std::unique_ptr<ExportOutput> out) : out_(std::move(out)) {
    std::string& b = out_->buffer();
    for (std::size_t i = 0; i < kRecordColumns.size(); ++i) {
      if (i) b += ',';
      b += kRecordColumns[i];
    }
    b += "\r\n";
  }
  void Add(const CardRecord& r) override {
    std::string& b = out_->buffer();
    auto field = [&](std::string_view text) {
      AppendCsvField(b, text);
      b += ',';
    };
    field(r.cardFile);
    b += std::to_string(r.number);
    b += r.deleted ? ",1," : ",0,";
    field(r.disk);
    field(r.directory);
    field(r.name);
    if (r.size) b += std::to_string(*r.size);
    b += ',';
    field(r.date);
    field(r.time);
    field(r.type);
    field(r.category);
    field(r.forumId);
    field(r.library);
    AppendCsvLines(b, r.members);
    b += ',';
    field(r.description);
    field(r.textSample);
    AppendCsvLines(b, r.raw);
    b += "\r\n";
    out_->Write("");
  }
  void AddDisks(const std::string&, const std::vector<DiskSpaceLine>&) override {}
  bool Finish() override { return out_->Finish(); }

 private:
  std::unique_ptr<ExportOutput> out_;
};

void AppendJsonRecord(std::string& b, const CardRecord& r) {
  auto key = [&](const char* name) {
    b += '"';
    b += name;
    b += "\":";
  };
  auto text = [&](const char* name, const std::string& value) {
    key(name);
    AppendJsonString(b, value);
    b += ',';
  };
  text("card_file", r.cardFile);
  key("card");
  b += std::to_string(r.number);
  b += ',';
  key("deleted");
  b += r.deleted ? "true," : "false,";
  text("disk", r.disk);
  text("directory", r.directory);
  text("name", r.name);
  key("size");
  b += r.size ? std::to_string(*r.size) : "null";
  b += ',';
  text("date", r.date);
  text("time", r.time);
  text("type", r.type);
  text("category", r.category);
  text("forum_id", r.forumId);
  text("library", r.library);
  key("members");
  b += '[';
  for (std::size_t i = 0; i < r.members.size(); ++i) {
    if (i) b += ',';
    AppendJsonString(b, r.members[i]);
  }
  b += "],";
  text("description", r.description);
  text("text_sample", r.textSample);
  key("raw");
  b += '[';
  for (std::size_t i = 0; i < r.raw.size(); ++i) {
    if (i) b += ',';
    AppendJsonString(b, r.raw[i]);
  }
  b += "]}";
}

class JsonWriter : public RecordWriter {
 public:
  JsonWriter(std::unique_ptr<ExportOutput> out, bool lines) : out_(std::move(out)), lines_(lines) {
    if (!lines_) out_->Write("[");
  }
  void Add(const CardRecord& r) override {
    std::string& b = out_->buffer();
    if (!lines_) b += first_ ? "\n" : ",\n";
    first_ = false;
    b += '{';
    AppendJsonRecord(b, r);
    if (lines_) b += '\n';
    out_->Write("");
  }
  void AddDisks(const std::string&, const std::vector<DiskSpaceLine>&) override {}
  bool Finish() override {
    if (!lines_) out_->Write(first_ ? "]\n" : "\n]\n");
    return out_->Finish();
  }

 private:
  std::unique_ptr<ExportOutput> out_;
  bool lines_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<RecordWriter> MakeCsvWriter(std::unique_ptr<ExportOutput> out) {
  return std::make_unique<CsvWriter>(std::move(out));
}

std::unique_ptr<RecordWriter> MakeJsonWriter(std::unique_ptr<ExportOutput> out, bool lines) {
  return std::make_unique<JsonWriter>(std::move(out), lines);
}

}  // namespace tovik::catalogue::detail
