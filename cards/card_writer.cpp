#include "cards/card_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cards/card_text.h"
#include "cards/field_sources.h"
#include "cards/listing_pairing.h"
#include "cards/listing_reader.h"
#include "lister/file_line.h"
#include "platform/dos_path.h"
#include "platform/find.h"
#include "text/sjis.h"

namespace tovik {
namespace {

using platform::File;
using platform::OpenMode;
using platform::Translation;

// "カードファイル作成中"
constexpr const char* kWritingCards =
    "\x83\x4A\x81\x5B\x83\x68\x83\x74\x83\x40\x83\x43\x83\x8B\x8D\xEC\x90\xAC\x92\x86";

constexpr std::size_t kFieldLineBytes = 79;
// A disk's library entries take a few hundred bytes a file: far more than any disk needs.
constexpr std::int64_t kEntriesHeldWhole = std::int64_t(64) << 20;
// The listing of 100,000 files takes about 4 MiB.
constexpr std::int64_t kListingHeldWhole = std::int64_t(32) << 20;
constexpr std::size_t kHalfContentsColumns = 41;

void Put(File& cards, std::string_view text, StageUi& ui) {
  if (cards.Write(text.data(), text.size()) != static_cast<long>(text.size())) {
    ui.FailWorkWrite(cards.error());
  }
}

std::string Cased(const Settings& settings, std::string text) {
  ApplyCharsCase(settings, text);
  return text;
}

std::string DiskField(const Settings& settings, const Pass& pass) {
  char buffer[32];
  switch (settings.DISKNO) {
    case -1:
      std::snprintf(buffer, sizeof buffer, "%-11s", pass.volumeLabel.c_str());
      return buffer;
    case -2:
      return pass.diskName;
    default:
      std::snprintf(buffer, sizeof buffer, "%-3d", settings.DISKNO);
      return buffer;
  }
}

// Leading ASCII blanks and full-width blanks (0x81 0x40), in any mix.
std::string_view SkipLeadingBlanks(std::string_view text) {
  while (!text.empty()) {
    if (text[0] == ' ') {
      text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '\x81' && text[1] == '\x40') {
      text.remove_prefix(2);
    } else {
      break;
    }
  }
  return text;
}

void AppendLines(std::string& out, const std::string& first, const std::string& second) {
  out += first;
  out += '\n';
  out += second;
  out += '\n';
}

// As WriteTwoLines.
void AppendTwoLines(std::string& out, std::string_view text) {
  if (text.size() <= kHalfContentsColumns) {
    out += text;
    out += "\n\n";
    return;
  }
  const std::size_t n = CharBoundaryAtOrBefore(text, kHalfContentsColumns);
  out += text.substr(0, n);
  out += '\n';
  out += text.substr(n);
  out += '\n';
}

// The path of a file under a listing's header text.
std::string PathUnderHeader(const Settings& settings, const std::string& target,
                            const std::string& header, const std::string& dottedName) {
  std::string path;
  if (settings.FULLPATH == 0) {
    path = target;
  } else if (target.size() >= 2 && target[1] == ':') {
    path = target.substr(0, 2);
  }
  return path + header + dottedName;
}

// The directory whose files' samples are being taken, opened once for all of them.
class SampleFiles {
 public:
  File Open(const std::string& prefix, const std::string& dosName) {
    if (!directory_ || directory_->prefix() != prefix) directory_.emplace(prefix);
    return directory_->OpenToRead(dosName, Translation::Binary);
  }

 private:
  std::optional<platform::Directory> directory_;
};

// What the writing of one pass's cards reads.
struct CardRun {
  const Configuration& config;
  const Pass& pass;
};

// What one builder of cards reads with, its own on each thread.
struct CardSources {
  ListingReader& reader;
  platform::TextLines& entries;
  ListTexts& listTexts;
  SampleFiles* samples;  // null on a thread that may not reach the disk
};

std::string SamplePath(const CardRun& run, const ListingReader& reader,
                       const std::string& dottedName) {
  return PathUnderHeader(run.config.settings, run.pass.target, reader.fullDirectory(), dottedName);
}

// A file line in the lister's columns, from the file's directory entry, under the record's name.
std::string LineFromEntry(const FileRecord& record, const platform::DirEntry& entry) {
  return std::string(record.name, sizeof record.name) + lister::PlainFileLine(entry).substr(12) +
         "\n";
}

// Where the records that have no line of the listing are looked for on the disk.
class UnlistedFiles {
 public:
  UnlistedFiles(const CardRun& run, const ListingIndex& index,
                const std::vector<std::size_t>& pairs)
      : run_(run), index_(index), pairs_(pairs) {}

  // The record's file line from its directory entry, and the header of its directory; none
  // when the file is in none of the directories it can belong to. Those are the directories
  // from the one of the record's listed neighbour before it to the one of its neighbour after
  // it; a directory whose block lists the name already holds another file of it.
  std::optional<std::pair<std::string, std::string>> Find(std::size_t record,
                                                          const std::string& key) {
    if (index_.headers.empty()) return std::nullopt;
    std::size_t first = 0, last = index_.headers.size() - 1;
    for (std::size_t i = record; i-- > 0;) {
      if (pairs_[i] != kNoLine) {
        first = HeaderOf(pairs_[i]);
        break;
      }
    }
    for (std::size_t i = record + 1; i < pairs_.size(); ++i) {
      if (pairs_[i] != kNoLine) {
        last = HeaderOf(pairs_[i]);
        break;
      }
    }
    const FileRecord& rec = run_.pass.fileTable[record];
    const std::string dotted = ToDottedName(std::string(rec.name, sizeof rec.name));
    // Made for the first record without a line: in most passes there is none.
    if (!namesIndexed_) {
      for (const ListingIndex::FileLine& line : index_.lines)
        listedNames_.insert(std::to_string(line.header) + ":" + line.key);
      namesIndexed_ = true;
    }
    for (std::size_t h = first; h <= last; ++h) {
      if (listedNames_.count(std::to_string(h) + ":" + key)) continue;
      const std::string& header = index_.headers[h];
      for (const platform::DirEntry& entry : platform::FindFiles(
               PathUnderHeader(run_.config.settings, run_.pass.target, header, dotted),
               platform::kAttrReadOnly)) {
        if (PairingKey(ToDirectoryForm(entry.name)) == key) {
          return std::make_pair(LineFromEntry(rec, entry), header);
        }
      }
    }
    return std::nullopt;
  }

 private:
  std::size_t HeaderOf(std::size_t line) const {
    std::size_t header = index_.lines[line].header;
    return header == ListingIndex::kNoHeader ? 0 : header;
  }

  const CardRun& run_;
  const ListingIndex& index_;
  const std::vector<std::size_t>& pairs_;
  bool namesIndexed_ = false;
  std::unordered_set<std::string> listedNames_;
};

// Appends `text` with each "\n" as CR LF, as a text-mode write gives it.
void AppendCrLf(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    out.append(text.data(), end);
    if (end == text.size()) break;
    out += "\r\n";
    text.remove_prefix(end + 1);
  }
}

// Appends the card to `cardBytes` as the card file holds it (CR LF line ends). `listed`: the
// line is the listing's, and its member lines follow it there. `known`: the file's sample as
// the listing took it, when it did. False, with nothing appended, when the card needs the disk
// and `sources` has no samples.
bool BuildCard(const CardRun& run, CardSources& sources, const FirstLinkIndex& links,
               std::size_t recordIndex, std::string fileLine, bool listed,
               std::optional<TextSample> known, std::string& cardBytes) {
  const Settings& settings = run.config.settings;
  ListingReader& reader = sources.reader;
  const char* name = run.pass.fileTable[recordIndex].name;
  std::string out;
  // Text line 1. A listing that ends without a line end still gives a whole card.
  if (fileLine.back() != '\n') fileLine += '\n';
  out += fileLine;

  std::string dottedName = fileLine.substr(0, std::min(fileLine.find('\n'), std::size_t{12}));
  dottedName = Cased(settings, ToDottedName(dottedName));

  std::string entry = LoadLibraryEntry(sources.entries, links, recordIndex);
  CardFieldValues values;
  values.kText = EntryField(entry, kFieldK);
  values.iText = EntryField(entry, kFieldId);
  if (settings.LIBLINE != 0) values.libraryText = sources.listTexts.ForEntry(entry);
  values.eText = EntryField(entry, kFieldE);
  values.directory = reader.currentDirectory();

  for (int cardLine = 2; cardLine <= 4; ++cardLine) {
    std::string line = BuildFieldLine(settings, run.pass, cardLine, values);
    TrimTrailingBlanks(line);
    out += line;
    out += '\n';
  }

  std::string contents = listed ? reader.BuildContentsLine(name) : ContentsFromMembers({}, name);
  TrimTrailingBlanks(contents);
  ApplyCharsCase(settings, contents);
  // A plain file: the contents is its own name. The card shows the directory cut; the sample
  // and the long name come through the file's own, whole path.
  const bool ownFile = contents == dottedName;
  std::optional<std::string> longName;
  TextSample sample;
  if (ownFile) {
    // Every alias holds a "~": a name without one is the host's own, with nothing to look up.
    const bool aliased = dottedName.find('~') != std::string::npos;
    if (!sources.samples && (aliased || !known)) return false;
    const std::string directory = SamplePath(run, reader, "");
    if (aliased) longName = platform::AliasedHostName(directory + dottedName);
    sample =
        known ? std::move(*known) : TakeTextSample(sources.samples->Open(directory, dottedName));
  }
  AppendTwoLines(out, longName ? ContentsFromHostName(*longName) : contents);

  std::string description = EntryField(entry, kFieldDescription);
  TrimTrailingBlanks(description);
  if (!description.empty() || !sample.taken) {
    AppendTwoLines(out, SkipLeadingBlanks(description));
  } else if (settings.TEXTCHK == 4) {
    AppendLines(out, sample.lines[0], sample.lines[1]);
  } else {
    AppendLines(out, "", "");
  }

  std::string line7 = BuildFieldLine(settings, run.pass, 7, values);
  if (!line7.empty() || !sample.taken) {
    TrimTrailingBlanks(line7);
    AppendTwoLines(out, line7);
  } else if (settings.TEXTCHK == 2) {
    AppendLines(out, sample.lines[0], sample.lines[1]);
  } else if (settings.TEXTCHK == 4) {
    AppendLines(out, sample.lines[2], sample.lines[3]);
  } else {
    AppendLines(out, "", "");
  }
  AppendCrLf(cardBytes, out);
  return true;
}

}  // namespace

void WriteCards(const Configuration& config, Library& library, const Pass& pass, StageUi& ui,
                platform::WorkerThreads* helpers) {
  ListTexts listTexts(config, library.listText);
  SampleFiles samples;
  const CardRun run{config, pass};
  const WorkFiles& workFiles = config.workFiles;
  const std::vector<FileRecord>& fileTable = pass.fileTable;
  ui.ClearMessages();
  ui.Message(kWritingCards, 4);
  File listing = platform::OpenWorkFile(workFiles.listing, OpenMode::Read, Translation::Text);
  // Read twice, for the index and for the cards: held whole, the second reading and its seeks
  // cost no system call, and other threads may read it too.
  const bool listingKept = listing.KeepWhole(kListingHeldWhole);
  // The cards come with their CR LF line ends, made on the threads that build them.
  File cards = platform::OpenWorkFile(workFiles.newCards, OpenMode::Append, Translation::Binary);
  if (!cards.ok()) ui.FailWorkOpen();
  File entries = platform::OpenWorkFile(workFiles.entries, OpenMode::Read, Translation::Text);
  // Each card reads its entry at its own offset: held whole, the lookups cost no system call.
  const bool entriesKept = entries.KeepWhole(kEntriesHeldWhole);
  platform::FileLines listingFile(listing), entriesFile(entries);
  platform::KeptLines keptListing(listing.KeptBytes()), keptEntries(entries.KeptBytes());
  platform::TextLines& listingLines =
      listingKept ? static_cast<platform::TextLines&>(keptListing) : listingFile;
  platform::TextLines& entryLines =
      entriesKept ? static_cast<platform::TextLines&>(keptEntries) : entriesFile;

  // An entries file that cannot be read gives every card an empty entry, kept or not.
  const bool sideBySide =
      helpers && helpers->count() > 0 && listingKept && (entriesKept || !entries.ok());

  ListingReader reader(listingLines);
  FirstLinkIndex links(pass, sideBySide ? helpers : nullptr);
  const std::size_t valid = std::min<std::size_t>(pass.fileCount, fileTable.size());
  ListingIndex index;
  if (sideBySide) {
    index = IndexKeptListing(listing.KeptBytes(), *helpers);
  } else if (listing.ok()) {
    index = reader.Index();
  }
  std::vector<std::string> recordKeys(valid), lineKeys;
  auto keyRecords = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      recordKeys[i] = PairingKey(std::string_view(fileTable[i].name, sizeof fileTable[i].name));
  };
  if (sideBySide && valid > 0) {
    constexpr std::size_t kKeysPerTask = 2048;
    platform::WorkerThreads::Tasks(*helpers, (valid + kKeysPerTask - 1) / kKeysPerTask,
                                   [&](std::size_t t) {
                                     keyRecords(t * kKeysPerTask,
                                                std::min(valid, (t + 1) * kKeysPerTask));
                                   })
        .RunAll();
  } else {
    keyRecords(0, valid);
  }
  lineKeys.reserve(index.lines.size());
  for (const ListingIndex::FileLine& line : index.lines) lineKeys.push_back(line.key);
  // A listing line of a file the walk did not see is passed over; a record whose file the
  // lister did not list (it was deleted in between, or the lister stopped early) gets a line
  // from its directory entry, or no card when the file is gone.
  const std::vector<std::size_t> pairs = PairByName(recordKeys, lineKeys);
  UnlistedFiles unlisted(run, index, pairs);
  // The card of record i into `out`: false when it needs what only this thread may do.
  auto cardOf = [&](std::size_t i, CardSources& sources, std::string& out) {
    const FileRecord& record = fileTable[i];
    if (pairs[i] != kNoLine) {
      sources.reader.MoveTo(index, pairs[i]);
      std::optional<std::string> fileLine = sources.reader.NextListingLine(record.name);
      return !fileLine || BuildCard(run, sources, links, i, *fileLine, true,
                                    pass.textSamples.Get(i, index.lines[pairs[i]].header), out);
    }
    if (!sources.samples) return false;
    if (auto found = unlisted.Find(i, recordKeys[i])) {
      sources.reader.EnterDirectory(found->second);
      BuildCard(run, sources, links, i, found->first, false, std::nullopt, out);
    }
    return true;
  };
  CardSources here{reader, entryLines, listTexts, &samples};

  std::string card;
  auto writeHere = [&](std::size_t i) {
    card.clear();
    cardOf(i, here, card);
    Put(cards, card, ui);
  };
  if (!sideBySide) {
    for (std::size_t i = 0; i < valid; ++i) {
      ui.ShowActivity((i & 8) != 0);
      writeHere(i);
    }
  }

  // Side by side, the cards are built in rounds of tasks, each with its own readers of the
  // kept files, and written here in order as each task is done: a round's cards are all that
  // is held at a time. A card that needs the disk (a sample the listing did not take, a long
  // name) is left for this thread to build when its turn comes.
  struct TaskCards {
    ListTextCache cache;
    std::string bytes;
    std::vector<std::size_t> ends;  // of each record's card in bytes; kNotBuilt: left for here
  };
  constexpr std::size_t kNotBuilt = static_cast<std::size_t>(-1);
  constexpr std::size_t kCardsPerTask = 128;
  constexpr std::size_t kTasksPerRound = 32;
  std::vector<TaskCards> tasks(sideBySide ? kTasksPerRound : 0);
  std::vector<ListTexts> taskTexts;
  for (TaskCards& task : tasks) taskTexts.push_back(listTexts.SharingLines(task.cache));
  const std::size_t perRound = kCardsPerTask * kTasksPerRound;
  for (std::size_t first = 0; sideBySide && first < valid; first += perRound) {
    const std::size_t last = std::min(valid, first + perRound);
    auto recordsOf = [&](std::size_t t) {
      const std::size_t from = first + t * kCardsPerTask;
      return std::make_pair(from, std::min(last, from + kCardsPerTask));
    };
    auto build = [&](std::size_t t) {
      TaskCards& task = tasks[t];
      task.bytes.clear();
      task.ends.clear();
      platform::KeptLines ownListing(listing.KeptBytes()), ownEntries(entries.KeptBytes());
      ListingReader ownReader(ownListing);
      CardSources there{ownReader, ownEntries, taskTexts[t], nullptr};
      const auto [from, to] = recordsOf(t);
      for (std::size_t i = from; i < to; ++i)
        task.ends.push_back(cardOf(i, there, task.bytes) ? task.bytes.size() : kNotBuilt);
    };
    const std::size_t taskCount = (last - first + kCardsPerTask - 1) / kCardsPerTask;
    platform::WorkerThreads::Tasks round(*helpers, taskCount, build);
    for (std::size_t t = 0; t < taskCount; ++t) {
      if (round.TakeOrWait(t)) build(t);
      // The task's cards go out in runs, with the ones left for here between them.
      const TaskCards& task = tasks[t];
      std::size_t runFrom = 0, runTo = 0;
      auto putRun = [&] {
        if (runTo > runFrom)
          Put(cards, std::string_view(task.bytes).substr(runFrom, runTo - runFrom), ui);
        runFrom = runTo;
      };
      const auto [from, to] = recordsOf(t);
      for (std::size_t i = from; i < to; ++i) {
        ui.ShowActivity((i & 8) != 0);
        const std::size_t end = task.ends[i - from];
        if (end != kNotBuilt) {
          runTo = end;
          continue;
        }
        putRun();
        writeHere(i);
      }
      putRun();
    }
  }
  for (const TaskCards& task : tasks)
    if (library.listText.number < 0 && task.cache.number >= 0) library.listText = task.cache;
  if (!cards.Close()) ui.FailWorkWrite(cards.error());
}

namespace {

// The first `n` bytes of a file from where it stands (fewer at its end).
std::string ReadHead(File& file, std::size_t n) {
  std::string head(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const long r = file.Read(head.data() + got, n - got);
    if (r <= 0) break;
    got += std::size_t(r);
  }
  head.resize(got);
  return head;
}

}  // namespace

bool IsTextSample(File& file) {
  return IsTextSample(ReadHead(file, kSampleProbeBytes));
}

void WriteTwoLines(File& cards, std::string_view text, StageUi& ui) {
  std::string lines;
  AppendTwoLines(lines, text);
  Put(cards, lines, ui);
}

std::string ContentsFromHostName(std::string name) {
  // A line end or an end-of-file mark inside would break the card apart.
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  name.resize(CharBoundaryAtOrBefore(name, kContentsBytes));
  TrimTrailingBlanks(name);
  return name;
}

std::string BuildFieldLine(const Settings& settings, const Pass& pass, int cardLine,
                           const CardFieldValues& values) {
  // StrAppendN appends nothing more once the line holds 78 bytes, so a field that would
  // begin in column 79 is left out whole, as on cards made before.
  char buffer[kFieldLineBytes + 1] = "";
  auto add = [&buffer](const std::string& text) {
    StrAppendN(buffer, text.c_str(), kFieldLineBytes);
    StrAppendN(buffer, " ", kFieldLineBytes);
  };
  if (cardLine == 2 && !values.kText.empty()) add(Cased(settings, values.kText));
  if (settings.DISKLINE == cardLine && settings.DISKNO != 0) {
    std::string disk = DiskField(settings, pass);
    if (!disk.empty()) add(disk);
  }
  if (settings.DIRLINE == cardLine && settings.SEARCH == 1 && !values.directory.empty()) {
    add(Cased(settings, values.directory));
  }
  if (settings.IDLINE == cardLine && !values.iText.empty()) add(values.iText);
  if (settings.LIBLINE == cardLine && !values.libraryText.empty()) {
    add(Cased(settings, values.libraryText));
  }
  if (settings.EXTLINE == cardLine && !values.eText.empty()) add(values.eText);
  std::string line(buffer);
  DropPartialCharacter(line);  // the 79-byte cut never leaves half a character
  return line;
}

TextSample TakeTextSample(const std::string& dosPath) {
  return TakeTextSample(File(dosPath, OpenMode::Read, Translation::Binary));
}

TextSample TakeTextSample(File text) {
  if (!text.ok()) return {};
  return TextSampleOf(ReadHead(text, kSampleHeadBytes));
}

}  // namespace tovik
