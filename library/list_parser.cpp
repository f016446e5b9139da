#include "library/list_parser.h"

#include <cstring>

#include "library/templates.h"

namespace tovik {

void ParseListLines(ListLineReader& list, const TemplateSet& templates, int& current,
                    EntryContext& ctx, const RecordStore& store) {
  char line[kListLineBytes];
  std::size_t length = 0;
  while (list.ReadLine(line, length)) {
    if (length < static_cast<std::size_t>(templates.shortestLine)) continue;
    const int index = FindTemplate(line, length, templates.templates, templates.count, current);
    if (index < 0) continue;
    const ListTemplate& t = templates.templates[index];
    if (t.kind == 'V') {
      VariableEntry entry;
      if (!ParseVariableEntry(line, length, t, list, ctx, entry)) continue;
      for (int i = 0; i < entry.nameCount; ++i) {
        LibraryRecord record;
        std::memcpy(record.name, entry.names[i], 12);
        record.link = entry.link;
        store(record);
      }
      continue;
    }
    const LibraryRecord record = t.kind == '2' ? ParseTwoLineEntry(line, length, t, list, ctx)
                                               : ParseOneLineEntry(line, length, t, ctx);
    if (record.name[0] != '\0') store(record);
  }
}

}  // namespace tovik
