// Merging the new cards of a pass into the card file at MRGLEVEL.
//
// Level 0 appends every new card; level 1 only those whose name the card file does not yet
// hold for this disk; level 2 also moves the cards of vanished files to the deletion file
// (the card file's name with ".del"); level 3 treats a changed size or time as a new file.
// No card is ever lost: the card file is appended to with whole cards only (cut back to what
// it was when the append fails) or replaced as a whole; the moved cards reach the deletion file
// before the card file is replaced; when a card file cannot be written, the new cards of the
// pass are saved as "tmpcard.tvk" (or the next free "tmpcardN.tvk") in the work directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/card_file_lock.h"
#include "scan/file_table.h"
#include "ui/stage_ui.h"

namespace tovik {

// What one merge reads: the card file, the level, what names the pass's disk, and where the
// new cards are.
struct MergeRequest {
  std::string cardPath;       // the card file (DESTCARD, -N, the dialog)
  int level = 1;              // MRGLEVEL
  int diskNumber = -1;        // DISKNO: -2 typed name, -1 volume label, 0 none, 1-999 number
  std::string volumeLabel;    // the pass's volume label
  std::string typedName;      // the disk name typed in the dialog
  int diskLine = 3;           // DISKLINE: the card line that holds the disk name
  std::string newCardsPath;   // the new-cards work file
  std::string workDirectory;  // where the rescue file goes: empty or ending in "\"
};

// The request of the pass's merge from the run's configuration and the pass.
MergeRequest MergeRequestFor(const Configuration& config, const Pass& pass);

// What became of a merge.
struct MergeResult {
  std::string diskName;  // the disk name of the pass, upper-cased, for the report
  bool failed = false;   // a card file could not be written
  // The new cards that reached the card file and the cards moved to the deletion file (none
  // when it failed).
  std::size_t cardsAdded = 0;
  std::size_t cardsMoved = 0;
  // After a failure, the rescue file that holds the new cards; "" when they stay in the work
  // file.
  std::string rescuedTo;
};

// The card file's lock for one pass, to be held from the merge to the report's update. While
// another program holds it, "カードファイルは他で使用中です  ESCで中止" stands on the message row
// and the lock is tried again until it is free. ESC gives up: the new cards of the pass are
// saved in the rescue file as on a write error, and nullopt tells the pass to leave the card
// file, deletion file and report alone. A card file that can have no lock file (CardFileLock's
// Unavailable) is merged unlocked, as it always was.
// When it gives up, `rescuedTo` (if given) gets the rescue file's path, "" when the cards stayed
// in the work file.
std::optional<platform::CardFileLock> LockCardFileForPass(const MergeRequest& request,
                                                          StageUi& ui,
                                                          std::string* rescuedTo = nullptr);

// Merges the new-cards work file into request.cardPath and deletes the work file. The card
// file is read as a stream; the index holds the cards of the pass's disk alone, all of them
// (when memory runs out while it is built, the merge falls back to level 0 with a message). A
// work file that cannot be read ends the run through the ui.
MergeResult MergeCards(const MergeRequest& request, StageUi& ui);

// The write-error box; saves the new-cards work file under the rescue name and returns the
// rescue file's path, or "" when the cards could not be saved (the work file then stays).
std::string ReportWriteError(const MergeRequest& request, StageUi& ui);

}  // namespace tovik
