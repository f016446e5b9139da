#include "merge/card_merge.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "merge/card_file_io.h"
#include "merge/card_index.h"
#include "merge/card_scan.h"
#include "merge/merge_texts.h"
#include "platform/dos_path.h"
#include "text/sjis.h"

namespace tovik {

using platform::File;
using platform::OpenMode;
using platform::Translation;

namespace {

// One merge: the files, the new cards, and what became of them.
struct Merge {
  const MergeRequest& request;
  StageUi& ui;
  std::string cardPath, deletionPath;
  std::string newCardsText;                     // the new-cards work file's text
  std::vector<std::string_view> newCards;       // its cards
  std::vector<std::string_view> acceptedCards;  // those to be written
  bool failed = false;                          // a card file could not be written
  std::size_t cardsAdded = 0, cardsMoved = 0;   // once they are in place
};

std::string DeletionPathOf(const std::string& cardPath) {
  platform::PathParts parts = platform::SplitPath(cardPath);
  parts.ext = ".del";
  return platform::MergePath(parts);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::string x = platform::FullPath(a), y = platform::FullPath(b);
  UpperSjis(x);
  UpperSjis(y);
  return x == y;
}

std::string DiskNameOfPass(const MergeRequest& request) {
  std::string name = request.diskNumber == -1   ? request.volumeLabel
                     : request.diskNumber == -2 ? request.typedName
                                                : std::to_string(request.diskNumber);
  UpperSjis(name);
  return name;
}

// The new-cards work file in memory; a work file that cannot be read ends the run.
std::string ReadNewCards(const MergeRequest& request, StageUi& ui) {
  File file = platform::OpenWorkFile(request.newCardsPath, OpenMode::Read, Translation::Binary);
  if (!file.ok()) ui.FailWorkOpen();
  // Read straight into the text, sized by the open: a pass's cards are megabytes, which
  // block by block were copied twice and grown again and again.
  std::string text;
  if (!file.ReadToEnd(text)) ui.FailWorkOpen();
  text.resize(TextLength(text));
  return text;
}

void AppendAllCards(Merge& m, const CardFileShape& shape) {
  if (AppendWholeCards(m.cardPath, shape, m.newCards, m.ui))
    m.cardsAdded = m.newCards.size();
  else
    m.failed = true;
}

void AppendAllCards(Merge& m) {
  CardScanner shapeOnly;
  std::optional<CardFileShape> shape = ScanCardFile(m.cardPath, shapeOnly);
  if (!shape) {
    m.failed = true;
    return;
  }
  AppendAllCards(m, *shape);
}

// Claims the index records of the new cards that the card file already holds; the others are
// the accepted cards, in their order.
void MatchNewCards(Merge& m, CardIndex& index) {
  for (std::string_view card : m.newCards) {
    std::string_view line1 = card.substr(0, std::min(card.find('\n'), card.size() - 1) + 1);
    if (!FindIndexedCard(index, line1)) m.acceptedCards.push_back(card);
  }
}

// Moves the unclaimed cards of the index to the deletion file, then replaces the card file
// by its kept cards followed by the accepted new cards.
void MoveDeletedCards(Merge& m, const CardIndex& index, File& cardFile,
                      const CardFileShape& shape) {
  struct Moved {
    std::int64_t offset;
    std::string bytes;
  };
  std::vector<Moved> moved;
  std::vector<std::string_view> movedCards;
  ActivityMark mark(m.ui);
  for (std::size_t i = 0; i < index.count(); ++i) {
    mark.Show((i >> 3) & 1);
    if (index.Claimed(i)) continue;
    std::int64_t at = index.Record(i).offset;
    std::optional<std::string> card = ReadCardAt(cardFile, at, shape.textEnd);
    if (!card) {
      m.failed = true;
      return;
    }
    moved.push_back({at, std::move(*card)});
  }
  for (const Moved& c : moved) movedCards.push_back(c.bytes);

  // The moved cards reach the medium before the card file loses them.
  bool deletionExisted = platform::FileExists(m.deletionPath);
  CardScanner shapeOnly;
  std::optional<CardFileShape> deletionShape = ScanCardFile(m.deletionPath, shapeOnly);
  if (!deletionShape || !AppendWholeCards(m.deletionPath, *deletionShape, movedCards, m.ui)) {
    if (!deletionExisted) platform::RemoveFile(m.deletionPath);
    m.failed = true;
    return;
  }

  platform::ReplacementFile replacement(m.cardPath, Translation::Binary, platform::Links::Follow);
  bool written = replacement.ok();
  std::int64_t copiedUpTo = 0;
  for (std::size_t i = 0; written && i <= moved.size(); ++i) {
    std::int64_t upTo = i < moved.size() ? moved[i].offset : shape.textEnd;
    written = CopySpan(replacement.file(), cardFile, copiedUpTo, upTo - copiedUpTo, mark);
    if (i < moved.size()) copiedUpTo = upTo + std::int64_t(moved[i].bytes.size());
  }
  if (written && !m.acceptedCards.empty()) {
    written = replacement.file().WriteString(shape.Completion());
    for (std::size_t i = 0; written && i < m.acceptedCards.size(); ++i) {
      std::string_view c = m.acceptedCards[i];
      written = replacement.file().Write(c.data(), c.size()) == long(c.size());
    }
  }
  // What follows the end-of-file mark stays after the cards, as it was.
  if (written && shape.KeepsAfterText()) {
    written =
        CopySpan(replacement.file(), cardFile, shape.textEnd, shape.keptEnd - shape.textEnd, mark);
  }
  // The cards stay in both files when the replacement fails: never in neither.
  if (!written || !replacement.Commit()) {
    m.failed = true;
    return;
  }
  m.cardsAdded = m.acceptedCards.size();
  m.cardsMoved = moved.size();
}

void MergeByIndex(Merge& m, const std::string& diskName, MatchMode mode, bool moveDeleted) {
  CardIndex index(mode);
  DiskFilter filter{m.request.diskNumber, diskName};

  // BuildCardIndex: the card file stays open for the cards that are moved.
  File cardFile;
  CardFileShape shape;
  if (platform::FileExists(m.cardPath)) {
    cardFile = File(m.cardPath, OpenMode::Read, Translation::Binary);
    ActivityMark mark(m.ui);
    CardScanner scanner(index, filter, m.request.diskLine,
                        [&](std::size_t count) { mark.Show((count >> 3) & 1); });
    std::optional<TextBounds> bounds;
    if (cardFile.ok()) bounds = ScanLines(cardFile, scanner);
    if (!bounds) {
      m.failed = true;
      return;
    }
    shape = scanner.Finish(*bounds);
  }
  if (shape.overflow) {
    m.ui.Message(merge_texts::TooManyCards(), 2);
    m.ui.Cue();
    m.ui.Pause(10);
  }
  if (index.count() == 0) return AppendAllCards(m, shape);

  MatchNewCards(m, index);
  if (moveDeleted && !index.AllClaimed()) return MoveDeletedCards(m, index, cardFile, shape);
  cardFile.Close();
  if (AppendWholeCards(m.cardPath, shape, m.acceptedCards, m.ui))
    m.cardsAdded = m.acceptedCards.size();
  else
    m.failed = true;
}

// Candidates for the rescue file: "tmpcard.tvk", then "tmpcard1.tvk" to "tmpcar99.tvk".
std::string RescueName(int n) {
  if (n == 0) return "tmpcard.tvk";
  std::string digits = std::to_string(n);
  return std::string("tmpcard").substr(0, 8 - digits.size()) + digits + ".tvk";
}

// Saves the new cards of the pass under a free rescue name: by renaming the work file, or,
// when renaming is refused, by copying it. "" when neither worked.
std::string SaveNewCards(const MergeRequest& request, StageUi& ui) {
  constexpr int kNames = 100;
  const std::string& dir = request.workDirectory;
  const std::string& newCards = request.newCardsPath;
  for (int n = 0; n < kNames; ++n) {
    std::string path = dir + RescueName(n);
    if (platform::FileExists(path)) continue;
    platform::IoError e = platform::RenameFile(newCards, path);
    if (e == platform::IoError::None) return path;
    if (e != platform::IoError::Exists) break;
  }
  File in = platform::OpenWorkFile(newCards, OpenMode::Read, Translation::Binary);
  for (int n = 0; in.ok() && n < kNames; ++n) {
    std::string path = dir + RescueName(n);
    File out(path, OpenMode::CreateNew, Translation::Binary);
    if (!out.ok()) {
      if (out.error() == platform::IoError::Exists) continue;
      break;
    }
    ActivityMark mark(ui);
    std::int64_t size = in.Size();
    bool copied = size >= 0 && CopySpan(out, in, 0, size, mark) && out.Sync();
    copied = out.Close() && copied;
    if (copied) return path;
    platform::RemoveFile(path);
    break;
  }
  return "";
}

// The box that tells why the new cards did not reach the card file and where they are now.
std::string KeepNewCards(const MergeRequest& request, StageUi& ui, const std::string& why) {
  std::string saved;
  // The cards are saved while the first line stands, as the box tells.
  ui.ShowFailureBox(why, [&] {
    saved = SaveNewCards(request, ui);
    return merge_texts::SavedAs(saved.empty() ? request.newCardsPath : saved);
  });
  return saved;
}

}  // namespace

MergeRequest MergeRequestFor(const Configuration& config, const Pass& pass) {
  const Settings& settings = config.settings;
  MergeRequest request;
  request.cardPath = settings.cardPath;
  request.level = settings.MRGLEVEL;
  request.diskNumber = settings.DISKNO;
  request.volumeLabel = pass.volumeLabel;
  request.typedName = pass.diskName;
  request.diskLine = settings.DISKLINE;
  request.newCardsPath = config.workFiles.newCards;
  request.workDirectory = settings.workDirectory;
  return request;
}

std::string ReportWriteError(const MergeRequest& request, StageUi& ui) {
  return KeepNewCards(request, ui, merge_texts::WriteError());
}

std::optional<platform::CardFileLock> LockCardFileForPass(const MergeRequest& request, StageUi& ui,
                                                          std::string* rescuedTo) {
  // Often enough that the wait ends soon after the other program's merge, seldom enough to
  // cost nothing while it runs.
  constexpr int kRetryMs = 200;
  bool shown = false;
  for (;;) {
    platform::CardFileLock lock = platform::CardFileLock::TryLock(request.cardPath);
    if (lock.status() != platform::CardFileLock::Status::Busy) {
      if (shown) ui.ClearRows(18, 20);
      return lock;
    }
    if (!shown) {
      ui.Message(merge_texts::CardFileBusy(), 2);
      ui.Cue();
      shown = true;
    }
    if (ui.EscapeWithin(kRetryMs)) break;
  }
  // The work file goes only when its cards were saved.
  const std::string saved = KeepNewCards(request, ui, merge_texts::MergeGivenUp());
  if (!saved.empty()) platform::RemoveFile(request.newCardsPath);
  if (rescuedTo) *rescuedTo = saved;
  return std::nullopt;
}

MergeResult MergeCards(const MergeRequest& request, StageUi& ui) {
  MergeResult result;
  result.diskName = DiskNameOfPass(request);
  Merge m{request,
          ui,
          request.cardPath,
          DeletionPathOf(request.cardPath),
          ReadNewCards(request, ui),
          {},
          {},
          false};
  m.newCards = SplitCards(m.newCardsText);

  // A card file named like its own deletion file keeps its cards.
  bool canMove = !SameFile(m.cardPath, m.deletionPath);
  switch (request.level) {
    case 1:
      MergeByIndex(m, result.diskName, MatchMode::Name, false);
      break;
    case 2:
      MergeByIndex(m, result.diskName, MatchMode::Name, canMove);
      break;
    case 3:
      MergeByIndex(m, result.diskName, MatchMode::NameSizeTime, canMove);
      break;
    default:
      AppendAllCards(m);
      break;
  }
  result.failed = m.failed;
  result.cardsAdded = m.cardsAdded;
  result.cardsMoved = m.cardsMoved;
  if (m.failed) result.rescuedTo = ReportWriteError(request, ui);
  // The work file goes only when its cards are in the card file or were saved.
  if (!m.failed || !result.rescuedTo.empty()) platform::RemoveFile(request.newCardsPath);
  return result;
}

}  // namespace tovik
