// Reading the entries of one library list with the template table.
#pragma once

#include <functional>

#include "config/settings.h"
#include "library/entry_parsers.h"
#include "library/list_lines.h"

namespace tovik {

struct TemplateSet {
  const ListTemplate* templates = nullptr;
  int count = 0;
  int shortestLine = 80;  // lines shorter than this, newline counted, are not compared
};

using RecordStore = std::function<void(const LibraryRecord&)>;

// Every line of the list in order: recognised by its template (`current` is the template
// that matched last), taken apart, its entry line written and its records stored.
void ParseListLines(ListLineReader& list, const TemplateSet& templates, int& current,
                    EntryContext& ctx, const RecordStore& store);

}  // namespace tovik
