// Taking a card's ten lines apart into the fields of a record, by the card layout of tovik.cfg.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "catalogue/card_record.h"

namespace tovik::catalogue {

// The record of one card from its ten lines as stored (CP932, without line ends). The card's
// file, number and line are left for the reader to set.
//
// A field line (card lines 2-4 and 7) is taken apart only when exactly one reading of it fits
// the layout: the disk field by DISKNO (a label: 11 columns, then a blank; a number or a typed
// name: the first word), the directory as a word that ends in "\", the library as a word of
// the form FORUM:LIST (or a list file name), the forum ID as a word before it, the K and E
// texts as what is left. Any other line goes whole into `uncertain`.
//
// Card line 6 is the description unless the layout writes text samples there (TEXTCHK 4), the
// file is no archive and the card shows no field of a library entry: then it is the sample.
CardRecord ParseCard(const CardLayout& layout, const std::array<std::string, 10>& cp932Lines);

// The same over a record whose `rawCp932` and `raw` lines are set: fills its other fields (the
// card file, number, line and deleted flag aside) afresh, so that a reader can keep one
// record's storage from card to card.
void ParseCardFields(const CardLayout& layout, CardRecord& record);

// The dotted name ("GAME.LZH") of the first 12 bytes of a file line, which hold the name in
// directory form ("GAME     LZH") or, when the lister's name was kept, dotted and padded.
std::string DottedNameOf(std::string_view fileLine);
// The same without an allocation: the name is the line's own bytes or is put into `buffer`.
using DottedNameBuffer = std::array<char, 12>;
std::string_view DottedNameOf(std::string_view fileLine, DottedNameBuffer& buffer);

}  // namespace tovik::catalogue
