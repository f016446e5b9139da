// A database of the records: the cards table, the disks of the reports, and a trigram index
// over names, members and descriptions (trigrams find Japanese text that has no word breaks).
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/batch_pipeline.h"
#include "catalogue/export_writers.h"
#include "platform/errors.h"

namespace tovik::catalogue::detail {

namespace {

constexpr const char* kCardsTable =
    "CREATE TABLE cards(id INTEGER PRIMARY KEY, card_file TEXT, card INTEGER, deleted INTEGER,"
    " disk TEXT, directory TEXT, name TEXT, size INTEGER, date TEXT, time TEXT, type TEXT,"
    " category TEXT, forum_id TEXT, library TEXT, members TEXT, description TEXT,"
    " text_sample TEXT, raw TEXT);";
constexpr const char* kOtherTables =
    "CREATE TABLE disks(card_file TEXT, disk TEXT, free_bytes INTEGER, total_bytes INTEGER);"
    // Without the sizes of its columns the index is built in half the time; ranking (bm25)
    // then takes them from the matched rows' texts.
    "CREATE VIRTUAL TABLE cards_fts USING fts5(name, members, description, content='cards',"
    " content_rowid='id', tokenize='trigram', columnsize=0);"
    // Built in one go, the index is far quicker without the merging of its segments as it
    // grows. Segments are still merged once 256 stand on one level, which keeps them well
    // below the most an index may have, whatever the number of cards. The settings go back to
    // their defaults at the end.
    "INSERT INTO cards_fts(cards_fts, rank) VALUES('automerge', 0);"
    "INSERT INTO cards_fts(cards_fts, rank) VALUES('crisismerge', 256);";
constexpr const char* kIndexDefaults =
    "INSERT INTO cards_fts(cards_fts, rank) VALUES('automerge', 4);"
    "INSERT INTO cards_fts(cards_fts, rank) VALUES('crisismerge', 16);";

struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// One connection, used by one thread at a time. A failed call is remembered: the calls after
// it do nothing and the database is not finished.
class Database {
 public:
  Database() = default;
  ~Database() { Close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // No journal and no syncing: the file is new and appears, synced, only once it is whole.
  bool Open(const std::string& hostPath) {
    if (sqlite3_open_v2(hostPath.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
      failed_ = true;
    return Exec(
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA temp_store=MEMORY;"
        "PRAGMA cache_size=-65536; PRAGMA page_size=8192;");
  }
  bool Exec(const char* sql) {
    if (!failed_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) failed_ = true;
    return !failed_;
  }
  bool Prepare(Statement& out, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (!failed_ &&
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      failed_ = true;
    out.reset(s);
    return !failed_;
  }
  bool Step(sqlite3_stmt* s) {
    if (failed_) return false;
    if (sqlite3_step(s) != SQLITE_DONE) failed_ = true;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return !failed_;
  }
  bool Close() {
    if (db_ && sqlite3_close(db_) != SQLITE_OK) failed_ = true;
    db_ = nullptr;
    return !failed_;
  }
  bool failed() const { return failed_; }
  std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "cannot open the database"; }

 private:
  sqlite3* db_ = nullptr;
  bool failed_ = false;
};

// What a card puts into the database, kept until it is in.
struct Row {
  std::uint64_t id = 0;
  std::uint64_t number = 0;
  bool deleted = false;
  std::optional<std::uint64_t> size;
  std::string cardFile, disk, directory, name, date, time, type, category, forumId, library,
      members, description, textSample, raw;

  // Assignments keep the storage of the row before, which served another card.
  void Take(const CardRecord& r, std::uint64_t rowId) {
    id = rowId;
    number = r.number;
    deleted = r.deleted;
    size = r.size;
    cardFile = r.cardFile;
    disk = r.disk;
    directory = r.directory;
    name = r.name;
    date = r.date;
    time = r.time;
    type = r.type;
    category = r.category;
    forumId = r.forumId;
    library = r.library;
    Join(members, r.members);
    description = r.description;
    textSample = r.textSample;
    Join(raw, r.raw);
  }

 private:
  template <typename Texts>
  static void Join(std::string& out, const Texts& texts) {
    out.clear();
    bool first = true;
    for (const std::string& text : texts) {
      if (!first) out += '\n';
      first = false;
      out += text;
    }
  }
};

// The full-text index takes as long to build as everything else together, so it is built in
// the database itself while the rows go into a scratch database beside it, each in a thread
// of its own; the rows are copied over at the end in one piece.
class SqliteWriter : public RecordWriter {
 public:
  SqliteWriter(const std::string& hostPath, std::string* error)
      : target_(hostPath),
        file_(platform::ReplacementFile::HostPath{hostPath}),
        // Never committed: it goes when the writer goes.
        rowsFile_(platform::ReplacementFile::HostPath{hostPath + "-rows"}) {
    for (platform::ReplacementFile* f : {&file_, &rowsFile_}) {
      if (!f->ok()) {
        Fail(error, platform::Describe(f->error()));
        return;
      }
    }
    if (!db_.Open(file_.temporaryHostPath()) || !db_.Exec(kCardsTable) || !db_.Exec(kOtherTables) ||
        !db_.Exec("BEGIN") ||
        !db_.Prepare(insertIndex_,
                     "INSERT INTO cards_fts(rowid, name, members, description) VALUES(?,?,?,?)") ||
        !db_.Prepare(insertDisk_, "INSERT INTO disks VALUES(?,?,?,?)")) {
      Fail(error, db_.Error());
      return;
    }
    if (!rows_.Open(rowsFile_.temporaryHostPath()) || !rows_.Exec(kCardsTable) ||
        !rows_.Exec("BEGIN") ||
        !rows_.Prepare(insertCard_,
                       "INSERT INTO cards(id, card_file, card, deleted, disk, directory, name,"
                       " size, date, time, type, category, forum_id, library, members,"
                       " description, text_sample, raw)"
                       " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"))
      Fail(error, rows_.Error());
  }
  ~SqliteWriter() override {
    pipeline_.reset();
    // The databases close before the files' temporary names are removed.
    insertIndex_.reset();
    insertDisk_.reset();
    insertCard_.reset();
    db_.Close();
    rows_.Close();
  }

  bool ok() const { return !failed_; }

  // A failed insert leaves the rows after it out; Finish then reports it.
  void Add(const CardRecord& r) override {
    if (!pipeline_)
      pipeline_ = std::make_unique<BatchPipeline<Row>>(
          std::vector<BatchPipeline<Row>::Consumer>{[this](const Row& row) { InsertCard(row); },
                                                    [this](const Row& row) { InsertIndex(row); }});
    const std::uint64_t id = ++rowCount_;
    pipeline_->Add([&](Row& row) { row.Take(r, id); });
  }

  void AddDisks(const std::string& cardFile, const std::vector<DiskSpaceLine>& disks) override {
    if (pipeline_) pipeline_->Drain();
    sqlite3_stmt* s = insertDisk_.get();
    for (const DiskSpaceLine& d : disks) {
      sqlite3_bind_text(s, 1, cardFile.data(), int(cardFile.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 2, d.disk.data(), int(d.disk.size()), SQLITE_STATIC);
      sqlite3_bind_int64(s, 3, sqlite3_int64(d.freeBytes));
      sqlite3_bind_int64(s, 4, sqlite3_int64(d.totalBytes));
      if (!db_.Step(s)) return;
    }
  }

  bool Finish() override {
    pipeline_.reset();
    if (failed_ || finished_) return false;
    finished_ = true;
    insertCard_.reset();
    insertIndex_.reset();
    insertDisk_.reset();
    if (!rows_.Exec("COMMIT") || !rows_.Close()) return false;
    // Into an empty table of the same form, SQLite copies the rows as they are stored.
    const std::string attach = "ATTACH " + Quoted(rowsFile_.temporaryHostPath()) + " AS scratch;";
    return db_.Exec(attach.c_str()) && db_.Exec("INSERT INTO cards SELECT * FROM scratch.cards;") &&
           db_.Exec(kIndexDefaults) && db_.Exec("COMMIT; DETACH scratch;") && db_.Close() &&
           file_.Commit();
  }

 private:
  // In threads of their own, one each; failed() is read only after the pipeline has drained.
  void InsertCard(const Row& r) {
    sqlite3_stmt* s = insertCard_.get();
    int at = 0;
    auto text = [&](const std::string& value) {
      sqlite3_bind_text(s, ++at, value.data(), int(value.size()), SQLITE_STATIC);
    };
    sqlite3_bind_int64(s, ++at, sqlite3_int64(r.id));
    text(r.cardFile);
    sqlite3_bind_int64(s, ++at, sqlite3_int64(r.number));
    sqlite3_bind_int(s, ++at, r.deleted ? 1 : 0);
    text(r.disk);
    text(r.directory);
    text(r.name);
    if (r.size)
      sqlite3_bind_int64(s, ++at, sqlite3_int64(*r.size));
    else
      sqlite3_bind_null(s, ++at);
    text(r.date);
    text(r.time);
    text(r.type);
    text(r.category);
    text(r.forumId);
    text(r.library);
    text(r.members);
    text(r.description);
    text(r.textSample);
    text(r.raw);
    rows_.Step(s);
  }
  void InsertIndex(const Row& r) {
    sqlite3_stmt* s = insertIndex_.get();
    sqlite3_bind_int64(s, 1, sqlite3_int64(r.id));
    sqlite3_bind_text(s, 2, r.name.data(), int(r.name.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 3, r.members.data(), int(r.members.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 4, r.description.data(), int(r.description.size()), SQLITE_STATIC);
    db_.Step(s);
  }

  // A path as an SQL string literal.
  static std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  }

  void Fail(std::string* error, const std::string& why) {
    failed_ = true;
    if (error) *error = why.rfind(target_, 0) == 0 ? why : target_ + ": " + why;
  }

  std::string target_;
  platform::ReplacementFile file_;
  platform::ReplacementFile rowsFile_;  // the scratch database of the rows
  Database db_;
  Database rows_;
  Statement insertCard_;   // into rows_
  Statement insertIndex_;  // into db_
  Statement insertDisk_;   // into db_
  bool failed_ = false;
  bool finished_ = false;
  std::uint64_t rowCount_ = 0;
  std::unique_ptr<BatchPipeline<Row>> pipeline_;  // made at the first card
};

}  // namespace

std::unique_ptr<RecordWriter> MakeSqliteWriter(const std::string& hostPath, std::string* error) {
  auto writer = std::make_unique<SqliteWriter>(hostPath, error);
  if (!writer->ok()) return nullptr;
  return writer;
}

}  // namespace tovik::catalogue::detail
