// A database of the records: the cards table, the disks of the reports, and a trigram index
// over names, members and descriptions (trigrams find Japanese text that has no word breaks).
#include <sqlite3.h>

#include <condition_variable>
#include <functional>
#include <optional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/export_writers.h"
#include "platform/errors.h"

namespace tovik::catalogue::detail {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE cards(id INTEGER PRIMARY KEY, card_file TEXT, card INTEGER, deleted INTEGER,"
    " disk TEXT, directory TEXT, name TEXT, size INTEGER, date TEXT, time TEXT, type TEXT,"
    " category TEXT, forum_id TEXT, library TEXT, members TEXT, description TEXT,"
    " text_sample TEXT, raw TEXT);"
    "CREATE TABLE disks(card_file TEXT, disk TEXT, free_bytes INTEGER, total_bytes INTEGER);"
    "CREATE VIRTUAL TABLE cards_fts USING fts5(name, members, description, content='cards',"
    " content_rowid='id', tokenize='trigram');";

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// What a card puts into its row, kept until the row is inserted.
struct Row {
  std::uint64_t number = 0;
  bool deleted = false;
  std::optional<std::uint64_t> size;
  std::string cardFile, disk, directory, name, date, time, type, category, forumId, library,
      members, description, textSample, raw;

  void Take(const CardRecord& r) {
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

// Rows go to the database in a thread of their own, while the cards after them are read:
// reading and inserting take about as long each. Rows are handed over in batches whose
// storage is reused.
class RowInserter {
 public:
  using InsertRow = std::function<void(const Row&)>;
  explicit RowInserter(InsertRow insert) : insert_(std::move(insert)) {
    filling_.resize(kBatchRows);
    thread_ = std::thread([this] { Work(); });
  }
  ~RowInserter() { Stop(); }
  RowInserter(const RowInserter&) = delete;
  RowInserter& operator=(const RowInserter&) = delete;

  void Add(const CardRecord& record) {
    filling_[filled_++].Take(record);
    if (filled_ == kBatchRows) HandOver();
  }

  // Inserts what is still pending and waits until every row is in.
  void Drain() {
    if (filled_ > 0) HandOver();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
  }

  void Stop() {
    if (!thread_.joinable()) return;
    Drain();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  static constexpr std::size_t kBatchRows = 512;

  void HandOver() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    std::swap(filling_, handed_);
    handedCount_ = filled_;
    filled_ = 0;
    pending_ = true;
    if (filling_.size() < kBatchRows) filling_.resize(kBatchRows);
    lock.unlock();
    changed_.notify_all();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_ || stopping_; });
      if (!pending_) return;
      lock.unlock();
      for (std::size_t i = 0; i < handedCount_; ++i) insert_(handed_[i]);
      lock.lock();
      pending_ = false;
      changed_.notify_all();
    }
  }

  InsertRow insert_;
  std::vector<Row> filling_;  // the reading thread's
  std::size_t filled_ = 0;
  std::vector<Row> handed_;  // the inserting thread's while pending_
  std::size_t handedCount_ = 0;
  bool pending_ = false;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

class SqliteWriter : public RecordWriter {
 public:
  SqliteWriter(const std::string& hostPath, std::string* error)
      : target_(hostPath), file_(platform::ReplacementFile::HostPath{hostPath}) {
    if (!file_.ok()) {
      Fail(error, platform::Describe(file_.error()));
      return;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file_.temporaryHostPath().c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(db);
    // No journal and no syncing: the file is new and only appears, synced, once it is whole.
    if (rc != SQLITE_OK ||
        !Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA temp_store=MEMORY;"
              "PRAGMA cache_size=-65536; PRAGMA page_size=8192;") ||
        !Exec(kSchema) || !Exec("BEGIN") ||
        !Prepare(insertCard_,
                 "INSERT INTO cards(card_file, card, deleted, disk, directory, name, size, date,"
                 " time, type, category, forum_id, library, members, description, text_sample, raw)"
                 " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)") ||
        !Prepare(insertDisk_, "INSERT INTO disks VALUES(?,?,?,?)")) {
      Fail(error, Message());
    }
  }
  ~SqliteWriter() override {
    inserter_.reset();
    // The database closes before the file's temporary name is removed.
    insertCard_.reset();
    insertDisk_.reset();
    db_.reset();
  }

  bool ok() const { return !failed_; }

  // A failed insert leaves the rows after it out; Finish then reports it.
  void Add(const CardRecord& r) override {
    if (!inserter_) inserter_ = std::make_unique<RowInserter>([this](const Row& row) { Insert(row); });
    inserter_->Add(r);
  }

  void AddDisks(const std::string& cardFile, const std::vector<DiskSpaceLine>& disks) override {
    if (inserter_) inserter_->Drain();
    if (failed_) return;
    sqlite3_stmt* s = insertDisk_.get();
    for (const DiskSpaceLine& d : disks) {
      sqlite3_bind_text(s, 1, cardFile.data(), int(cardFile.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 2, d.disk.data(), int(d.disk.size()), SQLITE_STATIC);
      sqlite3_bind_int64(s, 3, sqlite3_int64(d.freeBytes));
      sqlite3_bind_int64(s, 4, sqlite3_int64(d.totalBytes));
      if (!Step(s)) return;
    }
  }

  bool Finish() override {
    inserter_.reset();
    if (failed_ || finished_) return false;
    finished_ = true;
    insertCard_.reset();
    insertDisk_.reset();
    // The index is built once over the whole table, far quicker than row by row, and without
    // the merging of its segments as it grows: that merging took half of the time. The
    // settings go back to their defaults after, for whoever adds to the index later.
    // The rows are committed first, so that the index is built with their pages written out.
    if (!Exec("COMMIT; BEGIN;")) return false;
    if (!Exec("INSERT INTO cards_fts(cards_fts, rank) VALUES('automerge', 0);"
              "INSERT INTO cards_fts(cards_fts, rank) VALUES('crisismerge', 100000);"
              "INSERT INTO cards_fts(cards_fts, rank) VALUES('hashsize', 8388608);"
              "INSERT INTO cards_fts(cards_fts) VALUES('rebuild');"
              "INSERT INTO cards_fts(cards_fts, rank) VALUES('automerge', 4);"
              "INSERT INTO cards_fts(cards_fts, rank) VALUES('crisismerge', 16);"
              "INSERT INTO cards_fts(cards_fts, rank) VALUES('hashsize', 1048576);"
              "COMMIT;"))
      return false;
    if (sqlite3_close(db_.release()) != SQLITE_OK) return false;
    return file_.Commit();
  }

  std::string Message() const {
    return target_ + ": " + (db_ ? sqlite3_errmsg(db_.get()) : "cannot open the database");
  }

 private:
  // In the inserting thread; failed_ is read by the reading thread only after a Drain.
  void Insert(const Row& r) {
    if (failed_) return;
    sqlite3_stmt* s = insertCard_.get();
    int at = 0;
    auto text = [&](const std::string& value) {
      sqlite3_bind_text(s, ++at, value.data(), int(value.size()), SQLITE_STATIC);
    };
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
    Step(s);
  }

  bool Exec(const char* sql) {
    if (failed_) return false;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) failed_ = true;
    return !failed_;
  }
  bool Prepare(Statement& out, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      failed_ = true;
    out.reset(s);
    return !failed_;
  }
  bool Step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) failed_ = true;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return !failed_;
  }
  void Fail(std::string* error, const std::string& why) {
    failed_ = true;
    if (error) *error = why.rfind(target_, 0) == 0 ? why : target_ + ": " + why;
  }

  std::string target_;
  platform::ReplacementFile file_;
  std::unique_ptr<sqlite3, DbCloser> db_;
  Statement insertCard_;
  Statement insertDisk_;
  bool failed_ = false;
  bool finished_ = false;
  std::unique_ptr<RowInserter> inserter_;  // made at the first card
};

}  // namespace

std::unique_ptr<RecordWriter> MakeSqliteWriter(const std::string& hostPath, std::string* error) {
  auto writer = std::make_unique<SqliteWriter>(hostPath, error);
  if (!writer->ok()) return nullptr;
  return writer;
}

}  // namespace tovik::catalogue::detail
