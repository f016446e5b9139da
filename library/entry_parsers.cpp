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

// The fields are cut with their lengths at hand, so that no text is measured twice.
// Ends a text of n bytes at the first `byte` in it.
std::size_t CutAtByte(char* text, std::size_t n, char byte) {
  char* at = static_cast<char*>(std::memchr(text, byte, n));
  if (at == nullptr) return n;
  *at = '\0';
  return static_cast<std::size_t>(at - text);
}

// CutAtColumns on a text of n bytes.
std::size_t CutAt(char* text, std::size_t n, int columns) {
  if (columns < 0 || n <= static_cast<std::size_t>(columns)) return n;
  const std::size_t cut =
      static_cast<std::size_t>(InsideDoubleByte(text, columns) ? columns - 1 : columns);
  text[cut] = '\0';
  return cut;
}

// The E text is taken before the name is parsed; `keepNewline` is false for one-line entries,
// whose E text ends before the line's newline.
std::size_t TakeEText(const char* line, std::size_t length, const ListTemplate& t,
                      const EntryContext& ctx, bool keepNewline, char* out) {
  out[0] = '\0';
  if (!ctx.writeE || t.eLength == 0) return 0;
  std::size_t n = CopyFromColumn(line, length, t.eColumn, out, kListLineBytes - 1);
  if (!keepNewline) n = CutAtByte(out, n, '\n');
  return CutAt(out, n, t.eLength);
}

std::size_t TakeKText(const char* line, std::size_t length, const ListTemplate& t, char* out) {
  std::size_t n = CopyFromColumn(line, length, t.kColumn, out, kListLineBytes - 1);
  n = CutAt(out, n, t.kLength);
  BlankControls(out, n);
  return n;
}

// Up to 39 bytes from iColumn, not counting the newline, then cut as CutIdText cuts.
std::size_t TakeIdText(const char* line, std::size_t length, const ListTemplate& t, char* out) {
  std::size_t n = CutAtByte(out, CopyFromColumn(line, length, t.iColumn, out, kIdBytes), '\n');
  if (t.iLength == 0) return CutAtByte(out, n, ' ');
  if (n > t.iLength) out[n = t.iLength] = '\0';
  return n;
}

// cLimit cuts without the double-byte rule; a shorter description keeps its newline.
std::size_t LimitDescription(char* text, std::size_t n, std::uint8_t cLimit) {
  if (cLimit != 255) {
    if (n > cLimit) text[n = cLimit] = '\0';
  } else if (n > 0 && text[n - 1] == '\n') {
    text[--n] = '\0';
  }
  return n;
}

// The fields before the description, in the fixed order of the entry line; a field without
// data is not written.
void WriteLeadingFields(EntryContext& ctx, std::string_view eText, std::string_view kText,
                        std::string_view idText) {
  if (!eText.empty()) {
    ctx.out.PutCode(kFieldE);
    ctx.out.PutText(eText);
  }
  if (kText.data() != nullptr) {
    ctx.out.PutCode(kFieldK);
    ctx.out.PutText(kText);
  }
  if (idText.data() != nullptr) {
    ctx.out.PutCode(kFieldId);
    ctx.out.PutText(idText);
  }
  if (ctx.writeListNumber) {
    ctx.out.PutCode(kFieldListNumber);
    ctx.out.PutText(std::string_view(ctx.listNumberText));
  }
}

void WriteDescription(EntryContext& ctx, std::string_view description, bool addNewline) {
  ctx.out.PutCode(kFieldDescription);
  ctx.out.PutText(description);
  if (addNewline) ctx.out.PutText("\n");
  ctx.out.EndEntry();
}

bool ParseNameAt(char* line, std::size_t length, const ListTemplate& t, char* name,
                 NameContinuation& rest) {
  if (t.fColumn >= length) return false;
  return ParseEntryName(line + t.fColumn, name, rest);
}

// Fields of the first line shared by two-line and variable entries.
struct FirstLineFields {
  char e[kListLineBytes];
  char k[kListLineBytes];
  char id[kIdBytes + 1];
  std::string_view eText, kText, idText;
};

void TakeLaterFields(const char* line, std::size_t length, const ListTemplate& t,
                     const EntryContext& ctx, std::size_t eLength, FirstLineFields& f) {
  BlankControls(f.e, eLength);
  f.eText = std::string_view(f.e, eLength);
  if (t.kColumn != 255) f.kText = std::string_view(f.k, TakeKText(line, length, t, f.k));
  if (ctx.writeId && t.iColumn != 255)
    f.idText = std::string_view(f.id, TakeIdText(line, length, t, f.id));
}

void WriteLaterFields(EntryContext& ctx, const FirstLineFields& f) {
  WriteLeadingFields(ctx, f.eText, f.kText, f.idText);
}

}  // namespace

LibraryRecord ParseOneLineEntry(char* line, std::size_t length, const ListTemplate& t,
                                EntryContext& ctx) {
  char eText[kListLineBytes];
  const std::size_t eLength = TakeEText(line, length, t, ctx, false, eText);

  LibraryRecord record{};
  NameContinuation rest;
  if (!ParseNameAt(line, length, t, record.name, rest)) return NoEntry();

  char description[kListLineBytes];
  std::size_t dLength = 0;
  int width = t.cWidth;
  if (t.cColumn != 255) {
    dLength = CopyFromColumn(line, length, t.cColumn, description, kListLineBytes - 1);
  } else {
    char* from = rest.Take();
    if (from == nullptr) return NoEntry();
    if (t.cWidth != 255) width = t.cWidth - static_cast<int>((from - line) - t.fColumn);
    dLength = std::strlen(from);
    std::memcpy(description, from, dLength + 1);
  }
  if (dLength == 0) return NoEntry();
  dLength = LimitDescription(description, dLength, t.cLimit);

  char idText[kIdBytes + 1];
  std::string_view id;
  if (ctx.writeId && t.iColumn != 255)
    id = std::string_view(idText, TakeIdText(line, length, t, idText));

  record.link = static_cast<std::int32_t>(ctx.out.Size());
  WriteLeadingFields(ctx, std::string_view(eText, eLength), {}, id);
  if (width == 0) {
    dLength = 0;
  } else if (width > 0 && width != 255) {
    dLength = CutAt(description, dLength, width);
  }
  WriteDescription(ctx, std::string_view(description, dLength), true);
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

  char second[kListLineBytes];
  std::size_t secondLength = 0;
  if (!list.ReadLine(second, secondLength) ||
      !MatchTemplateLine(second, secondLength, t.lines[1].c_str(), t.lines[1].size()) ||
      t.cColumn == 255) {
    list.Seek(next);
    return NoEntry();
  }
  char description[kListLineBytes];
  std::size_t dLength =
      CopyFromColumn(second, secondLength, t.cColumn, description, kListLineBytes - 1);
  if (dLength == 0) return NoEntry();
  dLength = LimitDescription(description, dLength, t.cLimit);
  BlankControls(description, dLength);

  TakeLaterFields(line, length, t, ctx, eLength, f);
  record.link = static_cast<std::int32_t>(ctx.out.Size());
  WriteLaterFields(ctx, f);
  WriteDescription(ctx, std::string_view(description, dLength), true);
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
  TakeLaterFields(line, length, t, ctx, eLength, f);

  for (int i = 1; i <= kMaxVariableNames; ++i) {
    const std::size_t here = list.Tell();
    char next[kListLineBytes];
    std::size_t nextLength = 0;
    if (!list.ReadLine(next, nextLength)) return false;
    if (t.cColumn != 255 &&
        MatchTemplateLine(next, nextLength, t.lines[2].c_str(), t.lines[2].size())) {
      char description[kListLineBytes];
      const std::size_t n =
          CopyFromColumn(next, nextLength, t.cColumn, description, kListLineBytes - 1);
      if (n < 2) return false;
      // Its last two bytes, normally the final character and the newline, become one newline.
      description[n - 2] = '\n';
      description[n - 1] = '\0';
      entry.link = static_cast<std::int32_t>(ctx.out.Size());
      WriteLaterFields(ctx, f);
      WriteDescription(ctx, std::string_view(description, n - 1), false);
      entry.nameCount = i;
      return true;
    }
    if (MatchTemplateLine(next, nextLength, t.lines[1].c_str(), t.lines[1].size())) {
      // A seventh name line leaves no room: the entry fails with its lines read.
      if (i == kMaxVariableNames) return false;
      NameContinuation unused;
      if (!ParseNameAt(next, nextLength, t, entry.names[i], unused)) return false;
      continue;
    }
    list.Seek(here);
    return false;
  }
  return false;
}

}  // namespace tovik
