#include "library/list_parser.h"

#include <cstring>
#include <vector>

#include "library/templates.h"

namespace tovik {
namespace {

// FindTemplate with the first lines prepared once per list.
int FindCompiledTemplate(const char* line, std::size_t length,
                         const std::vector<CompiledTemplateLine>& firstLines, int& current) {
  const int count = static_cast<int>(firstLines.size());
  if (current >= 0 && current < count && firstLines[std::size_t(current)].Matches(line, length))
    return current;
  for (int i = 0; i < count; ++i) {
    if (firstLines[std::size_t(i)].Matches(line, length)) {
      current = i;
      return i;
    }
  }
  return -1;
}

}  // namespace

void ParseListLines(ListLineReader& list, const TemplateSet& templates, int& current,
                    EntryContext& ctx, const RecordStore& store) {
  std::vector<CompiledTemplateLine> firstLines;
  for (int i = 0; i < templates.count; ++i)
    firstLines.emplace_back(templates.templates[i].lines[0]);
  ListLine read;
  while (list.ReadLine(read)) {
    char* const line = read.text;
    const std::size_t length = read.length;
    if (length < static_cast<std::size_t>(templates.shortestLine)) continue;
    const int index = FindCompiledTemplate(line, length, firstLines, current);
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
