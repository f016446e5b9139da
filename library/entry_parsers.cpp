#include "library/entry_parsers.h"

#include <cstring>
#include <string_view>

#include "library/templates.h"
#include "text/sjis.h"

namespace tovik {
namespace {

constexpr std::size_t kIdBytes = 39;

LibraryRecord NoEntry() {
  LibraryRecord r{};
  r.name[0] = '\0';
  r.link = -1;
  return r;
}

// The fields are views into the line as read: cutting a field shortens its view, and only the
// texts written are converted (blanked, "\n" as CR LF) on their way into the entry work file.
// A field ends at a string end that ParseEntryName wrote into the line. A line holds a newline
// only as its last byte, so the texts are written as line texts.

// Where ParseEntryName wrote string ends into a line: a line as read holds no zero byte, so a
// text that does not reach into this span is not searched for one.
struct StringEnds {
  const char* from = nullptr;
  const char* to = nullptr;
  static StringEnds Of(const NameContinuation& rest) { return {rest.endsFrom(), rest.endsTo()}; }
  std::size_t Length(const char* text, std::size_t n) const {
    return text < to && text + n > from ? strnlen(text, n) : n;
  }
};

// The text from `column` (empty when the line is shorter), at most `maxBytes` bytes, up to a
// string end.
std::string_view FromColumn(const char* line, std::size_t length, int column,
                            std::size_t maxBytes, StringEnds ends = {}) {
  if (column < 0 || static_cast<std::size_t>(column) >= length) return std::string_view("", 0);
  const char* from = line + column;
  const std::size_t avail = length - static_cast<std::size_t>(column);
  return std::string_view(from, ends.Length(from, avail < maxBytes ? avail : maxBytes));
}

// Ends a text at the first `byte` in it.
std::string_view CutAtByte(std::string_view text, char byte) {
  const std::size_t at = text.find(byte);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// CutAtColumns on a view: InsideDoubleByte looks at no byte past column n of a longer text.
std::string_view CutAt(std::string_view text, int columns) {
  if (columns < 0 || text.size() <= static_cast<std::size_t>(columns)) return text;
  return text.substr(
      0, static_cast<std::size_t>(InsideDoubleByte(text.data(), columns) ? columns - 1 : columns));
}

// The E text is taken before the name is parsed, so it is copied out of the line before the
// name's string ends are written; `keepNewline` is false for one-line entries, whose E text
// ends before the line's newline.
std::size_t TakeEText(const char* line, std::size_t length, const ListTemplate& t,
                      const EntryContext& ctx, bool keepNewline, char* out) {
  out[0] = '\0';
  if (!ctx.writeE || t.eLength == 0) return 0;
  std::string_view e = FromColumn(line, length, t.eColumn, kListLineMax);
  if (!keepNewline) e = CutAtByte(e, '\n');
  e = CutAt(e, t.eLength);
  std::memcpy(out, e.data(), e.size());
  out[e.size()] = '\0';
  return e.size();
}

// Blanked when written.
std::string_view TakeKText(const char* line, std::size_t length, const ListTemplate& t,
                           StringEnds ends) {
  return CutAt(FromColumn(line, length, t.kColumn, kListLineMax, ends), t.kLength);
}

// Up to 39 bytes from iColumn, not counting the newline, then cut as CutIdText cuts.
std::string_view TakeIdText(const char* line, std::size_t length, const ListTemplate& t,
                            StringEnds ends) {
  std::string_view id = FromColumn(line, length, t.iColumn, kIdBytes, ends);
  // Cut at the newline and then at the first blank or the length: whichever comes first, found
  // in the few bytes before it.
  if (t.iLength == 0) {
    std::size_t at = 0;
    while (at < id.size() && id[at] != ' ' && id[at] != '\n') ++at;
    return id.substr(0, at);
  }
  return CutAtByte(id.substr(0, std::min<std::size_t>(id.size(), t.iLength)), '\n');
}

// cLimit cuts without the double-byte rule; a shorter description keeps its newline.
std::string_view LimitDescription(std::string_view text, std::uint8_t cLimit) {
  if (cLimit != 255) return text.substr(0, std::min<std::size_t>(text.size(), cLimit));
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// The fields before the description, in the fixed order of the entry line; a field without
// data is not written. The K text is blanked as it is written.
void WriteLeadingFields(EntryContext& ctx, std::string_view eText, std::string_view kText,
                        std::string_view idText) {
  if (!eText.empty()) {
    ctx.out.PutCode(kFieldE);
    ctx.out.PutLineText(eText);
  }
  if (kText.data() != nullptr) {
    ctx.out.PutCode(kFieldK);
    ctx.out.PutBlankedText(kText);
  }
  if (idText.data() != nullptr) {
    ctx.out.PutCode(kFieldId);
    ctx.out.PutLineText(idText);
  }
  if (ctx.writeListNumber) {
    ctx.out.PutCode(kFieldListNumber);
    ctx.out.PutLineText(std::string_view(ctx.listNumberText));
  }
}

bool ParseNameAt(char* line, std::size_t length, const ListTemplate& t, char* name,
                 NameContinuation& rest) {
  if (t.fColumn >= length) return false;
  return ParseEntryName(line + t.fColumn, line + length, name, rest);
}

// Fields of the first line shared by two-line and variable entries.
struct FirstLineFields {
  char e[kListLineBytes];
  std::string_view eText, kText, idText;
};

void TakeLaterFields(const char* line, std::size_t length, const ListTemplate& t,
                     const EntryContext& ctx, std::size_t eLength, StringEnds ends,
                     FirstLineFields& f) {
  BlankControls(f.e, eLength);
  f.eText = std::string_view(f.e, eLength);
  if (t.kColumn != 255) f.kText = TakeKText(line, length, t, ends);
  if (ctx.writeId && t.iColumn != 255) f.idText = TakeIdText(line, length, t, ends);
}

}  // namespace

LibraryRecord ParseOneLineEntry(char* line, std::size_t length, const ListTemplate& t,
                                EntryContext& ctx) {
  char eText[kListLineBytes];
  const std::size_t eLength = TakeEText(line, length, t, ctx, false, eText);

  LibraryRecord record{};
  NameContinuation rest;
  if (!ParseNameAt(line, length, t, record.name, rest)) return NoEntry();

  const StringEnds ends = StringEnds::Of(rest);
  std::string_view description;
  int width = t.cWidth;
  if (t.cColumn != 255) {
    description = FromColumn(line, length, t.cColumn, kListLineMax, ends);
  } else {
    char* from = rest.Take();
    if (from == nullptr) return NoEntry();
    if (t.cWidth != 255) width = t.cWidth - static_cast<int>((from - line) - t.fColumn);
    description =
        std::string_view(from, ends.Length(from, static_cast<std::size_t>(line + length - from)));
  }
  if (description.empty()) return NoEntry();
  description = LimitDescription(description, t.cLimit);

  std::string_view id;
  if (ctx.writeId && t.iColumn != 255) id = TakeIdText(line, length, t, ends);

  record.link = static_cast<std::int32_t>(ctx.out.Size());
  WriteLeadingFields(ctx, std::string_view(eText, eLength), {}, id);
  if (width == 0) {
    description = description.substr(0, 0);
  } else if (width > 0 && width != 255) {
    description = CutAt(description, width);
  }
  ctx.out.PutCode(kFieldDescription);
  ctx.out.PutLineText(description);
  ctx.out.PutLineText(std::string_view("\n", 1));
  ctx.out.EndEntry();
  return record;
}

LibraryRecord ParseTwoLineEntry(char* line, std::size_t length, const ListTemplate& t,
                                ListLineReader& list, EntryContext& ctx) {
  FirstLineFields f;
  const std::size_t eLength = TakeEText(line, length, t, ctx, true, f.e);
  const std::size_t next = list.Tell();

  LibraryRecord record{};
  NameContinuation rest;
  if (!ParseNameAt(line, length, t, record.name, rest)) return NoEntry();

  ListLine second;
  if (!list.ReadFollowingLine(second) ||
      !MatchTemplateLine(second.text, second.length, t.lines[1].c_str(), t.lines[1].size()) ||
      t.cColumn == 255) {
    list.Seek(next);
    return NoEntry();
  }
  std::string_view description = FromColumn(second.text, second.length, t.cColumn, kListLineMax);
  if (description.empty()) return NoEntry();
  description = LimitDescription(description, t.cLimit);

  TakeLaterFields(line, length, t, ctx, eLength, StringEnds::Of(rest), f);
  record.link = static_cast<std::int32_t>(ctx.out.Size());
  WriteLeadingFields(ctx, f.eText, f.kText, f.idText);
  ctx.out.PutCode(kFieldDescription);
  ctx.out.PutBlankedText(description);
  ctx.out.PutLineText(std::string_view("\n", 1));
  ctx.out.EndEntry();
  return record;
}

bool ParseVariableEntry(char* line, std::size_t length, const ListTemplate& t, ListLineReader& list,
                        EntryContext& ctx, VariableEntry& entry) {
  entry.nameCount = 0;
  entry.link = -1;
  FirstLineFields f;
  const std::size_t eLength = TakeEText(line, length, t, ctx, true, f.e);

  NameContinuation rest;
  if (!ParseNameAt(line, length, t, entry.names[0], rest)) return false;
  // Later lines do not touch the first line, so its fields can be taken now.
  TakeLaterFields(line, length, t, ctx, eLength, StringEnds::Of(rest), f);

  for (int i = 1; i <= kMaxVariableNames; ++i) {
    const std::size_t here = list.Tell();
    ListLine next;
    if (!list.ReadFollowingLine(next)) return false;
    if (t.cColumn != 255 &&
        MatchTemplateLine(next.text, next.length, t.lines[2].c_str(), t.lines[2].size())) {
      const std::string_view description =
          FromColumn(next.text, next.length, t.cColumn, kListLineMax);
      if (description.size() < 2) return false;
      // Its last two bytes, normally the final character and the newline, become one newline.
      entry.link = static_cast<std::int32_t>(ctx.out.Size());
      WriteLeadingFields(ctx, f.eText, f.kText, f.idText);
      ctx.out.PutCode(kFieldDescription);
      ctx.out.PutLineText(description.substr(0, description.size() - 2));
      ctx.out.PutLineText(std::string_view("\n", 1));
      ctx.out.EndEntry();
      entry.nameCount = i;
      return true;
    }
    if (MatchTemplateLine(next.text, next.length, t.lines[1].c_str(), t.lines[1].size())) {
      // A seventh name line leaves no room: the entry fails with its lines read.
      if (i == kMaxVariableNames) return false;
      NameContinuation unused;
      if (!ParseNameAt(next.text, next.length, t, entry.names[i], unused)) return false;
      continue;
    }
    list.Seek(here);
    return false;
  }
  return false;
}

}  // namespace tovik
