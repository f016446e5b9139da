#include "catalogue/card_parse.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "text/encoding.h"
#include "text/sjis.h"

namespace tovik::catalogue {

CardLayout LayoutOf(const Settings& settings) {
  CardLayout layout;
  layout.diskLine = settings.DISKLINE;
  layout.dirLine = settings.DIRLINE;
  layout.idLine = settings.IDLINE;
  layout.libLine = settings.LIBLINE;
  layout.extLine = settings.EXTLINE;
  layout.diskNumber = settings.DISKNO;
  layout.search = settings.SEARCH == 1;
  layout.textCheck = settings.TEXTCHK;
  return layout;
}

namespace {

constexpr std::size_t kNameBytes = 12;
constexpr std::size_t kBaseBytes = 8;
constexpr std::size_t kLabelColumns = 11;
constexpr std::size_t kNumberColumns = 3;

std::string_view TrimmedRightView(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string TrimmedRight(std::string_view text) {
  return std::string(TrimmedRightView(text));
}

// UTF-8 of CP932 bytes into `out`, whose storage an ASCII text reuses.
void AssignUtf8(std::string& out, std::string_view cp932) {
  out.clear();
  AppendCp932AsUtf8(out, cp932);
}

std::string_view TrimmedLeft(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

// True when the last byte of `word` is a "\" of its own, not the trail byte of a character.
bool EndsInBackslash(std::string_view word) {
  bool last = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (IsLeadByte(static_cast<unsigned char>(word[i])) && i + 1 < word.size()) {
      ++i;
      last = false;
    } else {
      last = word[i] == '\\';
    }
  }
  return last;
}

bool HasByte(std::string_view word, char c) {
  return word.find(c) != std::string_view::npos;
}

// A library text: FORUM:LIST, or the list file's name alone when no forum level is shown.
bool IsLibraryWord(std::string_view word) {
  const std::size_t colon = word.find(':');
  if (colon != std::string_view::npos) return colon > 0 && colon + 1 < word.size();
  const std::size_t dot = word.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < word.size() &&
         word.size() - dot - 1 <= 3;
}

enum class Field { KText, Disk, Directory, ForumId, Library, EText };

struct Slot {
  Field field;
  bool optional;
};

constexpr std::size_t kMaxSlots = 6;

struct Slots {
  std::array<Slot, kMaxSlots> slot{};
  std::size_t count = 0;
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  void push_back(Slot s) { slot[count++] = s; }
  const Slot& operator[](std::size_t i) const { return slot[i]; }
};

using Values = std::array<std::string_view, kMaxSlots>;

// The fields the writer may put on a card line, in its order.
// Without a library entry the card holds none of the entry's texts.
Slots SlotsOf(const CardLayout& layout, int cardLine, bool noEntry) {
  Slots slots;
  if (cardLine == 2 && !noEntry) slots.push_back({Field::KText, true});
  if (layout.diskLine == cardLine && layout.diskNumber != 0)
    // A label or a number is always written (a missing label as 11 blanks); a typed name
    // is left out when empty.
    slots.push_back({Field::Disk, layout.diskNumber == -2});
  if (layout.dirLine == cardLine && layout.search) slots.push_back({Field::Directory, true});
  if (noEntry) return slots;
  if (layout.idLine == cardLine) slots.push_back({Field::ForumId, true});
  if (layout.libLine == cardLine) slots.push_back({Field::Library, true});
  if (layout.extLine == cardLine) slots.push_back({Field::EText, true});
  return slots;
}

// Finds every reading of a field line; stops once two are known (the line is then uncertain).
class LineReading {
 public:
  LineReading(const CardLayout& layout, std::string_view line, const Slots& slots)
      : layout_(layout), line_(line), slots_(slots) {}

  // The one reading, or false when there is none or more than one.
  bool Unique(Values& values) {
    Walk(0, 0);
    if (found_ != 1) return false;
    values = result_;
    return true;
  }

 private:
  // A field that ends at `end` is followed by its blank, or by the line's end.
  bool Ends(std::size_t end) const { return end == line_.size() || line_[end] == ' '; }
  std::size_t After(std::size_t end) const { return end == line_.size() ? end : end + 1; }

  void Take(std::size_t slot, std::size_t at, std::size_t end) {
    values_[slot] = line_.substr(at, end - at);
    Walk(slot + 1, After(end));
    values_[slot] = {};
  }

  // With LIBLINE set every library entry shows its library text, so a line that places the
  // library shows K, I or E texts only beside it.
  bool EntryFieldsHaveTheirLibrary() const {
    bool library = false, others = false, placed = false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      const Field f = slots_[i].field;
      if (f == Field::Library) {
        placed = true;
        library = !values_[i].empty();
      } else if (f == Field::KText || f == Field::ForumId || f == Field::EText) {
        others = others || !values_[i].empty();
      }
    }
    return !placed || library || !others;
  }

  std::size_t WordEnd(std::size_t at) const {
    const std::size_t blank = line_.find(' ', at);
    return blank == std::string_view::npos ? line_.size() : blank;
  }

  void Walk(std::size_t slot, std::size_t at) {
    if (found_ > 1) return;
    if (slot == slots_.size()) {
      if (at == line_.size() && EntryFieldsHaveTheirLibrary()) {
        if (++found_ == 1) result_ = values_;
      }
      return;
    }
    if (slots_[slot].optional) Walk(slot + 1, at);
    const std::size_t rest = line_.size() - at;
    switch (slots_[slot].field) {
      case Field::Disk:
        if (layout_.diskNumber == -1) {
          // The label in 11 columns, its blanks cut when nothing follows on the line.
          if (rest <= kLabelColumns) {
            values_[slot] = TrimmedRightView(line_.substr(at));
            Walk(slot + 1, line_.size());
            values_[slot] = {};
          } else if (line_[at + kLabelColumns] == ' ') {
            values_[slot] = TrimmedRightView(line_.substr(at, kLabelColumns));
            Walk(slot + 1, at + kLabelColumns + 1);
            values_[slot] = {};
          }
          return;
        } else {
          const std::size_t end = WordEnd(at);
          if (end == at) return;
          const std::string_view word = line_.substr(at, end - at);
          if (layout_.diskNumber > 0) {
            for (char c : word)
              if (c < '0' || c > '9') return;
            // "%-3d": a short number is padded to three columns before its blank.
            std::size_t fieldEnd = end;
            if (word.size() < kNumberColumns) {
              fieldEnd = at + kNumberColumns;
              if (fieldEnd > line_.size()) fieldEnd = line_.size();
              for (std::size_t i = end; i < fieldEnd; ++i)
                if (line_[i] != ' ') return;
            }
            if (!Ends(fieldEnd)) return;
            values_[slot] = word;
            Walk(slot + 1, After(fieldEnd));
            values_[slot] = {};
            return;
          }
          Take(slot, at, end);
          return;
        }
      case Field::Directory: {
        const std::size_t end = WordEnd(at);
        if (end > at && EndsInBackslash(line_.substr(at, end - at))) Take(slot, at, end);
        return;
      }
      case Field::ForumId: {
        const std::size_t end = WordEnd(at);
        if (end > at && !IsLibraryWord(line_.substr(at, end - at)) &&
            !EndsInBackslash(line_.substr(at, end - at)))
          Take(slot, at, end);
        return;
      }
      case Field::Library: {
        const std::size_t end = WordEnd(at);
        if (end > at && IsLibraryWord(line_.substr(at, end - at))) Take(slot, at, end);
        return;
      }
      case Field::KText:
      case Field::EText:
        // Free text: it may end before any blank.
        for (std::size_t end = at + 1; end <= line_.size() && found_ < 2; ++end)
          if (Ends(end) && line_[end - 1] != ' ') Take(slot, at, end);
        return;
    }
  }

  const CardLayout& layout_;
  std::string_view line_;
  const Slots& slots_;
  Values values_{};
  Values result_{};
  int found_ = 0;
};

// False when the line had to go into `uncertain`.
bool ReadFieldLine(const CardLayout& layout, int cardLine, std::string_view cp932, bool noEntry,
                   CardRecord& record) {
  const Slots slots = SlotsOf(layout, cardLine, noEntry);
  if (cp932.empty() && slots.empty()) return true;
  Values values{};
  LineReading reading(layout, cp932, slots);
  if (!reading.Unique(values)) {
    record.uncertain.emplace_back();
    AssignUtf8(record.uncertain.back(), cp932);
    return false;
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (values[i].empty()) continue;
    switch (slots[i].field) {
      case Field::KText:
        AssignUtf8(record.category, values[i]);
        break;
      case Field::Disk:
        AssignUtf8(record.disk, values[i]);
        break;
      case Field::Directory:
        AssignUtf8(record.directory, values[i]);
        break;
      case Field::ForumId:
        AssignUtf8(record.forumId, values[i]);
        break;
      case Field::Library:
        AssignUtf8(record.library, values[i]);
        break;
      case Field::EText:
        AssignUtf8(record.extra, values[i]);
        break;
    }
  }
  return true;
}

constexpr std::size_t kHalfLineBytes = 41;

// Whether two text lines can be one text split by the writer: a second line only after a
// first one filled up to its 41 columns (40 when a double-byte character did not fit).
bool SplitByTheWriter(const std::string& first, const std::string& second) {
  return second.empty() || first.size() + 1 >= kHalfLineBytes;
}

// The UTF-8 of a text that the writer split over two lines.
void AssignJoined(std::string& out, const std::string& first, const std::string& firstUtf8,
                  const std::string& second) {
  if (second.empty()) {
    out.assign(firstUtf8);
  } else {
    AssignUtf8(out, first + second);
  }
}

bool AllDigits(std::string_view word, std::size_t length) {
  if (word.size() != length) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  return true;
}

// Size, date, time and the type column after the name: words, so that a 10-digit size that
// moves the date and time one column reads as well.
void ReadFileColumns(std::string_view rest, CardRecord& record) {
  auto word = [&rest]() {
    rest = TrimmedLeft(rest);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    std::string_view w = rest.substr(0, end);
    rest = rest.substr(end);
    return w;
  };
  const std::string_view size = word();
  // 19 digits always fit 64 bits; a longer run is no size the lister writes.
  if (size.empty() || size.size() > 19 || !AllDigits(size, size.size())) return;
  record.size = std::stoull(std::string(size));
  const std::string_view date = word();
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return;
  record.date = std::string(date);
  const std::string_view time = word();
  if (time.size() != 5 || time[2] != ':') return;
  record.time = std::string(time);
  AssignUtf8(record.type, TrimmedRightView(TrimmedLeft(rest)));
}

// Without the locale: DOS compares only the ASCII letters without case.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace

std::string_view DottedNameOf(std::string_view fileLine, DottedNameBuffer& buffer) {
  const std::string_view head = fileLine.substr(0, kNameBytes);
  if (HasByte(head, '.')) return TrimmedRightView(head.substr(0, head.find(' ')));
  const std::string_view base = TrimmedRightView(head.substr(0, std::min(kBaseBytes, head.size())));
  const std::string_view extension =
      head.size() > kBaseBytes + 1 ? TrimmedRightView(head.substr(kBaseBytes + 1)) : "";
  if (extension.empty()) return base;
  std::size_t at = base.copy(buffer.data(), base.size());
  buffer[at++] = '.';
  at += extension.copy(buffer.data() + at, extension.size());
  return std::string_view(buffer.data(), at);
}

std::string DottedNameOf(std::string_view fileLine) {
  DottedNameBuffer buffer;
  return std::string(DottedNameOf(fileLine, buffer));
}

CardRecord ParseCard(const CardLayout& layout, const std::array<std::string, 10>& lines) {
  CardRecord record;
  record.rawCp932 = lines;
  for (std::size_t i = 0; i < lines.size(); ++i) record.raw[i] = Cp932ToUtf8Lossy(lines[i]);
  ParseCardFields(layout, record);
  return record;
}

void ParseCardFields(const CardLayout& layout, CardRecord& record) {
  const std::array<std::string, 10>& lines = record.rawCp932;
  for (std::string* field :
       {&record.disk, &record.directory, &record.name, &record.date, &record.time, &record.type,
        &record.category, &record.forumId, &record.library, &record.extra, &record.description,
        &record.textSample})
    field->clear();
  record.size.reset();
  record.members.clear();
  record.uncertain.clear();

  const std::string dotted = DottedNameOf(lines[0]);
  AssignUtf8(record.name, dotted);
  if (lines[0].size() > kNameBytes)
    ReadFileColumns(std::string_view(lines[0]).substr(kNameBytes), record);

  // Card line 7 holds fields only when the layout puts some there and its two lines are one
  // text as the writer splits it; else it is a text sample or empty.
  const bool fieldsOn7 = layout.idLine == 7 || layout.libLine == 7 || layout.extLine == 7;
  const bool line7Empty = lines[8].empty() && lines[9].empty();
  bool line7Fields = fieldsOn7 && !line7Empty && SplitByTheWriter(lines[8], lines[9]);

  // Every entry shows its library text where LIBLINE puts it, so the library's line, read
  // first, tells whether the file has an entry; without one no other entry field is there.
  std::optional<bool> hasEntry;
  if (layout.libLine >= 2 && layout.libLine <= 4) {
    if (ReadFieldLine(layout, layout.libLine, lines[layout.libLine - 1], false, record))
      hasEntry = !record.library.empty();
  } else if (layout.libLine == 7) {
    if (!line7Fields) {
      hasEntry = false;
    } else if (ReadFieldLine(layout, 7, lines[8] + lines[9], false, record)) {
      hasEntry = !record.library.empty();
    }
    line7Fields = false;  // read
  }
  const bool noEntry = hasEntry == false;
  for (int cardLine = 2; cardLine <= 4; ++cardLine) {
    if (cardLine != layout.libLine)
      ReadFieldLine(layout, cardLine, lines[cardLine - 1], noEntry, record);
  }
  if (noEntry) line7Fields = false;
  if (line7Fields) ReadFieldLine(layout, 7, lines[8] + lines[9], false, record);
  const bool line7Read =
      fieldsOn7 && !line7Empty && !noEntry && SplitByTheWriter(lines[8], lines[9]);

  const bool archive = !record.type.empty();
  if (archive) {
    const std::string contents = lines[4] + lines[5];
    if (!SameNameIgnoringCase(TrimmedRight(contents), dotted)) {
      std::string_view rest = contents;
      for (;;) {
        rest = TrimmedLeft(rest);
        if (rest.empty()) break;
        const std::size_t end = std::min(rest.find(' '), rest.size());
        record.members.emplace_back();
        AssignUtf8(record.members.back(), rest.substr(0, end));
        rest = rest.substr(end);
      }
    }
  }

  // Only a plain file gets a sample; an entry's fields on the card say it has an entry,
  // whose description then holds card line 6.
  const bool entryShown = hasEntry.value_or(!record.category.empty() || !record.forumId.empty() ||
                                            !record.library.empty() || !record.extra.empty());
  const bool sampleOn6 = !archive && layout.textCheck == 4 && !entryShown;
  std::array<std::size_t, 4> sampleLines{};
  std::size_t samples = 0;
  if (sampleOn6) {
    sampleLines[samples++] = 6;
    sampleLines[samples++] = 7;
  } else {
    AssignJoined(record.description, lines[6], record.raw[6], lines[7]);
  }
  // With TEXTCHK 4 under a description, lines 9-10 hold the file's lines 3-4 alone.
  if (!archive && !line7Read && (layout.textCheck == 2 || layout.textCheck == 4)) {
    sampleLines[samples++] = 8;
    sampleLines[samples++] = 9;
  }
  std::size_t last = samples;  // empty lines at the end are left out
  while (last > 0 && record.raw[sampleLines[last - 1]].empty()) --last;
  for (std::size_t i = 0; i < last; ++i) {
    if (i) record.textSample += '\n';
    record.textSample += record.raw[sampleLines[i]];
  }
}

}  // namespace tovik::catalogue
