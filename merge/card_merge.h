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

#include <optional>
#include <string>

#include "platform/card_file_lock.h"

namespace tovik {

// The card file's lock for one pass, to be held from the merge to the report's update. While
// another program holds it, "カードファイルは他で使用中です  ESCで中止" stands on the message row
// and the lock is tried again until it is free. ESC gives up: the new cards of the pass are
// saved in the rescue file as on a write error, and nullopt tells the pass to leave the card
// file, deletion file and report alone. A card file that can have no lock file (CardFileLock's
// Unavailable) is merged unlocked, as it always was.
std::optional<platform::CardFileLock> LockCardFileForPass();

// Sets diskName, merges the new-cards work file into settings.cardPath, deletes the work file.
void MergeCards();

// The write-error box; saves the new-cards work file under the rescue name and returns the
// rescue file's path, or "" when the cards could not be saved (the work file then stays).
std::string ReportWriteError();

}  // namespace tovik
