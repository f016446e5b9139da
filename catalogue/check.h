// Checking a card file without changing it.
#pragma once

#include <functional>
#include <string>

#include "catalogue/card_reader.h"
#include "catalogue/card_record.h"

namespace tovik::catalogue {

// Reports everything the reader finds (cut cards, lines after the last whole card, an end
// mark inside the text or text after it, bad bytes), every line longer than the card writer
// makes it (file and field lines 79 bytes; the contents 41 bytes on its first line and 82 in
// all; a sample line 80; card line 6 as long as a library entry's description) and every card
// whose disk and directory already had a card of the same name (the ASCII case aside), naming
// the line of the first. True when nothing was found.
bool CheckCardFile(const std::string& hostPath, const CardLayout& layout,
                   const std::function<void(const CardProblem&)>& onProblem);

}  // namespace tovik::catalogue
