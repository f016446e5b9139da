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

void WriteLines(File& cards, const std::string& first, const std::string& second, StageUi& ui) {
  Put(cards, first, ui);
  Put(cards, "\n", ui);
  Put(cards, second, ui);
  Put(cards, "\n", ui);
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

// What the writing of one pass's cards reads and where it writes.
struct CardRun {
  const Configuration& config;
  ListTexts& listTexts;
  const Pass& pass;
  StageUi& ui;
  SampleFiles& samples;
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

// `listed`: the line is the listing's, and its member lines follow it there.
// `known`: the file's sample as the listing took it, when it did.
void WriteCard(const CardRun& run, File& cards, File& entries, const FirstLinkIndex& links,
               ListingReader& reader, std::size_t recordIndex, std::string fileLine, bool listed,
               std::optional<TextSample> known = std::nullopt) {
  const Settings& settings = run.config.settings;
  StageUi& ui = run.ui;
  const char* name = run.pass.fileTable[recordIndex].name;
  // Text line 1. A listing that ends without a line end still gives a whole card.
  if (fileLine.back() != '\n') fileLine += '\n';
  Put(cards, fileLine, ui);

  std::string dottedName = fileLine.substr(0, std::min(fileLine.find('\n'), std::size_t{12}));
  dottedName = Cased(settings, ToDottedName(dottedName));

  std::string entry = LoadLibraryEntry(entries, links, recordIndex);
  CardFieldValues values;
  values.kText = EntryField(entry, kFieldK);
  values.iText = EntryField(entry, kFieldId);
  if (settings.LIBLINE != 0) values.libraryText = run.listTexts.ForEntry(entry);
  values.eText = EntryField(entry, kFieldE);
  values.directory = reader.currentDirectory();

  for (int cardLine = 2; cardLine <= 4; ++cardLine) {
    std::string line = BuildFieldLine(settings, run.pass, cardLine, values);
    TrimTrailingBlanks(line);
    Put(cards, line, ui);
    Put(cards, "\n", ui);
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
    const std::string directory = SamplePath(run, reader, "");
    // Every alias holds a "~": a name without one is the host's own, with nothing to look up.
    if (dottedName.find('~') != std::string::npos)
      longName = platform::AliasedHostName(directory + dottedName);
    sample = known ? std::move(*known) : TakeTextSample(run.samples.Open(directory, dottedName));
  }
  WriteTwoLines(cards, longName ? ContentsFromHostName(*longName) : contents, ui);

  std::string description = EntryField(entry, kFieldDescription);
  TrimTrailingBlanks(description);
  if (!description.empty() || !sample.taken) {
    WriteTwoLines(cards, SkipLeadingBlanks(description), ui);
  } else if (settings.TEXTCHK == 4) {
    WriteLines(cards, sample.lines[0], sample.lines[1], ui);
  } else {
    WriteLines(cards, "", "", ui);
  }

  std::string line7 = BuildFieldLine(settings, run.pass, 7, values);
  if (!line7.empty() || !sample.taken) {
    TrimTrailingBlanks(line7);
    WriteTwoLines(cards, line7, ui);
  } else if (settings.TEXTCHK == 2) {
    WriteLines(cards, sample.lines[0], sample.lines[1], ui);
  } else if (settings.TEXTCHK == 4) {
    WriteLines(cards, sample.lines[2], sample.lines[3], ui);
  } else {
    WriteLines(cards, "", "", ui);
  }
}

}  // namespace

void WriteCards(const Configuration& config, Library& library, const Pass& pass, StageUi& ui) {
  ListTexts listTexts(config, library.listText);
  SampleFiles samples;
  const CardRun run{config, listTexts, pass, ui, samples};
  const WorkFiles& workFiles = config.workFiles;
  const std::vector<FileRecord>& fileTable = pass.fileTable;
  ui.ClearMessages();
  ui.Message(kWritingCards, 4);
  File listing = platform::OpenWorkFile(workFiles.listing, OpenMode::Read, Translation::Text);
  // Read twice, for the index and for the cards: held whole, the second reading and its seeks
  // cost no system call.
  listing.KeepWhole(kListingHeldWhole);
  File cards = platform::OpenWorkFile(workFiles.newCards, OpenMode::Append, Translation::Text);
  if (!cards.ok()) ui.FailWorkOpen();
  File entries = platform::OpenWorkFile(workFiles.entries, OpenMode::Read, Translation::Text);
  // Each card reads its entry at its own offset: held whole, the lookups cost no system call.
  entries.KeepWhole(kEntriesHeldWhole);

  ListingReader reader(listing);
  FirstLinkIndex links(pass);
  const std::size_t valid = std::min<std::size_t>(pass.fileCount, fileTable.size());
  ListingIndex index;
  if (listing.ok()) index = reader.Index();
  std::vector<std::string> recordKeys, lineKeys;
  for (std::size_t i = 0; i < valid; ++i) {
    recordKeys.push_back(PairingKey(std::string_view(fileTable[i].name, sizeof fileTable[i].name)));
  }
  for (const ListingIndex::FileLine& line : index.lines) lineKeys.push_back(line.key);
  // A listing line of a file the walk did not see is passed over; a record whose file the
  // lister did not list (it was deleted in between, or the lister stopped early) gets a line
  // from its directory entry, or no card when the file is gone.
  const std::vector<std::size_t> pairs = PairByName(recordKeys, lineKeys);
  UnlistedFiles unlisted(run, index, pairs);
  for (std::size_t i = 0; i < valid; ++i) {
    ui.ShowActivity((i & 8) != 0);
    const FileRecord& record = fileTable[i];
    if (pairs[i] != kNoLine) {
      reader.MoveTo(index, pairs[i]);
      std::optional<std::string> fileLine = reader.NextListingLine(record.name);
      if (fileLine)
        WriteCard(run, cards, entries, links, reader, i, *fileLine, true,
                  pass.textSamples.Get(i, index.lines[pairs[i]].header));
    } else if (auto found = unlisted.Find(i, recordKeys[i])) {
      reader.EnterDirectory(found->second);
      WriteCard(run, cards, entries, links, reader, i, found->first, false);
    }
  }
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
  if (text.size() <= kHalfContentsColumns) {
    Put(cards, text, ui);
    Put(cards, "\n\n", ui);
    return;
  }
  std::size_t n = CharBoundaryAtOrBefore(text, kHalfContentsColumns);
  Put(cards, text.substr(0, n), ui);
  Put(cards, "\n", ui);
  Put(cards, text.substr(n), ui);
  Put(cards, "\n", ui);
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
