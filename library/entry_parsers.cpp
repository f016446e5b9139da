#include "library/entry_parsers.h"

#include <cstring>

#include "library/templates.h"

namespace tovik {
namespace {

constexpr std::size_t kIdBytes = 39;

LibraryRecord NoEntry() {
  LibraryRecord r{};
  r.name[0] = '\0';
  r.link = -1;
  return r;
}

// The E text is taken before the name is parsed; `keepNewline` is false for one-line entries,
// whose E text ends before the line's newline.
void TakeEText(const char* line, std::size_t length, const ListTemplate& t, const EntryContext& ctx,
               bool keepNewline, char* out) {
  out[0] = '\0';
  if (!ctx.writeE || t.eLength == 0) return;
  CopyFromColumn(line, length, t.eColumn, out, kListLineBytes - 1);
  if (!keepNewline) {
    if (char* nl = std::strchr(out, '\n')) *nl = '\0';
  }
  CutAtColumns(out, t.eLength);
}

void TakeKText(const char* line, std::size_t length, const ListTemplate& t, char* out) {
  CopyFromColumn(line, length, t.kColumn, out, kListLineBytes - 1);
  CutAtColumns(out, t.kLength);
  BlankControls(out);
}

// Up to 39 bytes from iColumn, not counting the newline, then cut by iLength.
void TakeIdText(const char* line, std::size_t length, const ListTemplate& t, char* out) {
  CopyFromColumn(line, length, t.iColumn, out, kIdBytes);
  if (char* nl = std::strchr(out, '\n')) *nl = '\0';
  CutIdText(out, t.iLength);
}

void RemoveFinalNewline(char* text) {
  std::size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n') text[n - 1] = '\0';
}

// cLimit cuts without the double-byte rule; a shorter description keeps its newline.
void LimitDescription(char* text, std::uint8_t cLimit) {
  if (cLimit != 255) {
    if (std::strlen(text) > cLimit) text[cLimit] = '\0';
  } else {
    RemoveFinalNewline(text);
  }
}

// The fields before the description, in the fixed order of the entry line.
void WriteLeadingFields(EntryContext& ctx, const char* eText, const char* kText,
                        const char* idText) {
  if (eText != nullptr && eText[0] != '\0') {
    ctx.out.PutCode(kFieldE);
    ctx.out.PutText(eText);
  }
  if (kText != nullptr) {
    ctx.out.PutCode(kFieldK);
    ctx.out.PutText(kText);
  }
  if (idText != nullptr) {
    ctx.out.PutCode(kFieldId);
    ctx.out.PutText(idText);
  }
  if (ctx.writeListNumber) {
    ctx.out.PutCode(kFieldListNumber);
    ctx.out.PutText(ctx.listNumberText.c_str());
  }
}

void WriteDescription(EntryContext& ctx, const char* description, bool addNewline) {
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
};

void TakeLaterFields(const char* line, std::size_t length, const ListTemplate& t,
                     const EntryContext& ctx, FirstLineFields& f) {
  BlankControls(f.e);
  if (t.kColumn != 255) TakeKText(line, length, t, f.k);
  if (ctx.writeId && t.iColumn != 255) TakeIdText(line, length, t, f.id);
}

void WriteLaterFields(EntryContext& ctx, const ListTemplate& t, const FirstLineFields& f) {
  WriteLeadingFields(ctx, f.e, t.kColumn != 255 ? f.k : nullptr,
                     ctx.writeId && t.iColumn != 255 ? f.id : nullptr);
}

}  // namespace

LibraryRecord ParseOneLineEntry(char* line, std::size_t length, const ListTemplate& t,
                                EntryContext& ctx) {
  char eText[kListLineBytes];
  TakeEText(line, length, t, ctx, false, eText);

  LibraryRecord record{};
  NameContinuation rest;
  if (!ParseNameAt(line, length, t, record.name, rest)) return NoEntry();

  char description[kListLineBytes];
  int width = t.cWidth;
  if (t.cColumn != 255) {
    CopyFromColumn(line, length, t.cColumn, description, kListLineBytes - 1);
  } else {
    char* from = rest.Take();
    if (from == nullptr) return NoEntry();
    if (t.cWidth != 255) width = t.cWidth - static_cast<int>((from - line) - t.fColumn);
    std::strcpy(description, from);
  }
  if (description[0] == '\0') return NoEntry();
  LimitDescription(description, t.cLimit);

  char idText[kIdBytes + 1];
  const bool withId = ctx.writeId && t.iColumn != 255;
  if (withId) TakeIdText(line, length, t, idText);

  record.link = static_cast<std::int32_t>(ctx.out.Size());
  WriteLeadingFields(ctx, eText, nullptr, withId ? idText : nullptr);
  if (width == 0) {
    description[0] = '\0';
  } else if (width > 0 && width != 255) {
    CutAtColumns(description, width);
  }
  WriteDescription(ctx, description, true);
  return record;
}

LibraryRecord ParseTwoLineEntry(char* line, std::size_t length, const ListTemplate& t,
                                ListLineReader& list, EntryContext& ctx) {
  FirstLineFields f;
  TakeEText(line, length, t, ctx, true, f.e);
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
  CopyFromColumn(second, secondLength, t.cColumn, description, kListLineBytes - 1);
  if (description[0] == '\0') return NoEntry();
  LimitDescription(description, t.cLimit);
  BlankControls(description);

  TakeLaterFields(line, length, t, ctx, f);
  record.link = static_cast<std::int32_t>(ctx.out.Size());
  WriteLaterFields(ctx, t, f);
  WriteDescription(ctx, description, true);
  return record;
}

bool ParseVariableEntry(char* line, std::size_t length, const ListTemplate& t, ListLineReader& list,
                        EntryContext& ctx, VariableEntry& entry) {
  entry.nameCount = 0;
  entry.link = -1;
  FirstLineFields f;
  TakeEText(line, length, t, ctx, true, f.e);

  NameContinuation rest;
  if (!ParseNameAt(line, length, t, entry.names[0], rest)) return false;
  // Later lines do not touch the first line, so its fields can be taken now.
  TakeLaterFields(line, length, t, ctx, f);

  for (int i = 1; i <= kMaxVariableNames; ++i) {
    const std::size_t here = list.Tell();
    char next[kListLineBytes];
    std::size_t nextLength = 0;
    if (!list.ReadLine(next, nextLength)) return false;
    if (t.cColumn != 255 &&
        MatchTemplateLine(next, nextLength, t.lines[2].c_str(), t.lines[2].size())) {
      char description[kListLineBytes];
      CopyFromColumn(next, nextLength, t.cColumn, description, kListLineBytes - 1);
      const std::size_t n = std::strlen(description);
      if (n < 2) return false;
      // Its last two bytes, normally the final character and the newline, become one newline.
      description[n - 2] = '\n';
      description[n - 1] = '\0';
      entry.link = static_cast<std::int32_t>(ctx.out.Size());
      WriteLaterFields(ctx, t, f);
      WriteDescription(ctx, description, false);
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
