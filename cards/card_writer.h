// The card writer: one ten-line card per scanned file into the new-cards work file.
//
// A card: the file line of the listing; three field lines (2-4); the contents, two lines; the
// description or text lines of the file, two lines; the line-7 fields or text lines, two lines.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "library/library.h"
#include "platform/file.h"
#include "platform/worker_threads.h"
#include "scan/file_table.h"
#include "text/text_sample.h"
#include "ui/stage_ui.h"

namespace tovik {

// Writes the cards of the pass's FileTable records, in order, to the new-cards work file, each
// with the file line of the listing work file that bears its name (listing_pairing.h). A record
// without a line gets one from its directory entry under pass.target, or no card when its file
// is gone; a line without a record is passed over. A list text looked up is kept in
// library.listText. A failed write to the work file ends the run through the ui. `helpers`, when
// given, build cards side by side with this thread; the cards are the same.
void WriteCards(const Configuration& config, Library& library, const Pass& pass, StageUi& ui,
                platform::WorkerThreads* helpers = nullptr);

// True when the file's first bytes (up to 320, from its current position) are Shift-JIS text
// (text/text_sample.h).
bool IsTextSample(platform::File& file);

// Writes the text as exactly two lines: whole with an empty line after it when it has at most
// 41 bytes, else the characters that fit into 41 columns and then all the rest. A failed write
// ends the run through the ui.
void WriteTwoLines(platform::File& cards, std::string_view text, StageUi& ui);

// The contents text of a plain file shown under an alias: its host name (CP932), controls as
// "_", cut to the contents field on a character boundary, trailing blanks removed. CHARS does
// not apply: the name is shown as the host keeps it.
std::string ContentsFromHostName(std::string name);

// The field values of one card that field lines are built from.
struct CardFieldValues {
  std::string kText;
  std::string iText;
  std::string libraryText;
  std::string eText;
  std::string directory;  // the listing's current directory
};

// Field line `cardLine` (2, 3, 4 or 7) from the settings that place the fields: the fields in
// their fixed order, each followed by a blank, cut to 79 bytes without splitting a character;
// once the line holds 78 bytes nothing more is appended. The disk field comes from the pass
// (its volume label or typed name) or from DISKNO.
// Trailing blanks are left for the caller (line 7 tells "empty" from "blank").
std::string BuildFieldLine(const Settings& settings, const Pass& pass, int cardLine,
                           const CardFieldValues& values);

// The text sample of a file (text/text_sample.h), read from the disk.
TextSample TakeTextSample(const std::string& dosPath);
// The same from a file just opened to read.
TextSample TakeTextSample(platform::File text);

}  // namespace tovik
