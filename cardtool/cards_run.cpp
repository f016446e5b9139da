#include "cardtool/cards_run.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include "cardtool/options.h"
#include "catalogue/card_reader.h"
#include "catalogue/check.h"
#include "catalogue/export.h"
#include "catalogue/search.h"
#include "config/defaults.h"
#include "config/settings.h"
#include "platform/dos_path.h"
#include "platform/system.h"
#include "text/encoding.h"

namespace tovik::cardtool {

namespace {

using catalogue::CardProblem;
using catalogue::CardRecord;

// What the program says: English, or Japanese in a Japanese locale.
class Say {
 public:
  const char* operator()(const char* en, const char* ja) const { return ja_ ? ja : en; }

 private:
  bool ja_ = platform::MessagesInJapanese();
};

void Error(const std::string& utf8) {
  platform::WriteStderrUtf8("tovik-cards: " + utf8 + "\n");
}

std::string Help(const Say& say) {
  return say(
      "Usage: tovik-cards find [--card FILE]... [--deleted] [--disk NAME] [--text WORDS]\n"
      "                        [--format csv|json|jsonl] [PATTERN]\n"
      "       tovik-cards export --format csv|json|jsonl|sqlite|html [--output FILE]\n"
      "                          [--deleted] CARDFILE...\n"
      "       tovik-cards check CARDFILE...\n"
      "Searches, exports and checks card files. PATTERN is a DOS wildcard matched against\n"
      "file names and archive members; --text finds cards that hold all the words.\n"
      "  --config FILE   the tovik.cfg that gives the card layout (else the one beside\n"
      "                  the program)\n"
      "  -h, --help      show this help\n"
      "  -V, --version   show the version\n"
      "Exit status: find 0 hits, 1 none; check 0 clean, 1 problems; 2 an error.\n",
      "使い方: tovik-cards find [--card ファイル]... [--deleted] [--disk DISK名]\n"
      "                        [--text 語...] [--format csv|json|jsonl] [パターン]\n"
      "       tovik-cards export --format csv|json|jsonl|sqlite|html [--output ファイル]\n"
      "                          [--deleted] カードファイル...\n"
      "       tovik-cards check カードファイル...\n"
      "カードファイルを検索・出力・検査します。パターンは DOS のワイルドカードで、\n"
      "ファイル名とアーカイブ内のファイル名に当てます。--text は語をすべて含むカードを探します。\n"
      "  --config ファイル  カードの配置を決める tovik.cfg (既定はプログラムと同じ場所)\n"
      "  -h, --help         この説明\n"
      "  -V, --version      版\n"
      "終了コード: find 0 見つかった、1 なし; check 0 問題なし、1 問題あり; 2 エラー。\n");
}

// The configuration that gives the card layout; nullopt after its message.
std::optional<Configuration> LoadConfiguration(const Options& options, const Say& say) {
  Configuration config;
  SetDefaultPaths(config, platform::OwnExecutablePath());
  std::string shown;
  if (options.configPath) {
    config.settingsPath = platform::FromHostPath(*options.configPath);
    shown = *options.configPath;
  } else {
    shown =
        platform::ToHostPath(config.settingsPath).value_or(Cp932ToUtf8Lossy(config.settingsPath));
  }
  bool bad = false;
  const bool read =
      ReadSettingsFile(config.settingsPath, config, [&](int line, const std::string&) {
        Error(shown + "(" + std::to_string(line) + "): " + say("syntax error", "書式の誤り"));
        bad = true;
      });
  if (!read) {
    Error(say("configuration file not found: ", "設定ファイルが見つかりません: ") + shown);
    return std::nullopt;
  }
  if (bad) return std::nullopt;
  return config;
}

// "cards.tvk" -> "cards.del": a file beside a card file, as the card utility names them.
std::string Beside(const std::string& hostPath, const char* extension) {
  const std::size_t slash = hostPath.rfind('/');
  const std::size_t dot = hostPath.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? hostPath.substr(0, dot) : hostPath) + extension;
}

std::string ProblemText(const CardProblem& problem, const Say& say) {
  using K = CardProblem::Kind;
  std::string what;
  switch (problem.kind) {
    case K::PartialCard:
      what = say("a card cut short", "途中で切れたカード");
      break;
    case K::BytesAfterEnd:
      what = say("bytes after the end mark", "終わりの印の後にデータ");
      break;
    case K::EndMarkInText:
      what = say("an end mark (0x1A) inside the text", "本文中に終わりの印 (0x1A)");
      break;
    case K::LineTooLong:
      what = say("a line longer than the card allows", "カードの限度を越える行");
      break;
    case K::InvalidShiftJis:
      what = say("bytes that are not Shift-JIS", "シフトJISでないバイト");
      break;
    case K::BinaryBytes:
      what = say("binary bytes", "バイナリのバイト");
      break;
    case K::NotACardFile:
      what = say("not a card file", "カードファイルではありません");
      break;
    case K::CannotOpen:
      what = say("cannot be read", "読めません");
      break;
    case K::RepeatedName:
      what = say("the disk holds this name twice", "同じディスクに同じ名前が二度");
      break;
  }
  if (!problem.detail.empty()) what.append(" (").append(problem.detail).append(")");
  std::string text = problem.file;
  if (problem.line) text.append(":").append(std::to_string(problem.line));
  return text.append(": ").append(what);
}

// A problem that keeps a file from being read at all.
bool Fatal(const CardProblem& problem) {
  return problem.kind == CardProblem::Kind::CannotOpen ||
         problem.kind == CardProblem::Kind::NotACardFile;
}

// The columns a text takes on a terminal: wide characters take two.
std::size_t Columns(const std::string& utf8) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned code = 0;
    if (length == 3 && i + 2 < utf8.size())
      code = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
             (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
    const bool halfWidth = length == 1 || (code >= 0xFF61 && code <= 0xFF9F) || length == 2;
    columns += halfWidth ? 1 : 2;
    i += length;
  }
  return columns;
}

void AppendPadded(std::string& out, const std::string& utf8, std::size_t columns) {
  const std::size_t has = Columns(utf8);
  out += utf8;
  out.append((has < columns ? columns - has : 0) + 1, ' ');
}

// One line of find's answer into `line`: disk, directory, name, size, date, and the matching
// member or the description.
void HitLine(std::string& line, const CardRecord& card, const std::string& member, bool highlight) {
  const char* on = highlight ? "\x1b[1;31m" : "";
  const char* off = highlight ? "\x1b[0m" : "";
  char digits[24];
  std::size_t sizeLength = 0;
  if (card.size)
    sizeLength =
        std::size_t(std::to_chars(digits, digits + sizeof digits, *card.size).ptr - digits);
  line.clear();
  AppendPadded(line, card.disk, 11);
  AppendPadded(line, card.directory, 16);
  auto appendSize = [&] {
    line.append(sizeLength < 9 ? 9 - sizeLength : 0, ' ');
    line.append(digits, sizeLength);
  };
  if (member.empty()) {
    line.append(on).append(card.name).append(off);
    line.append((card.name.size() < 12 ? 12 - card.name.size() : 0) + 1, ' ');
    appendSize();
    line.append(" ").append(card.date).append(" ").append(card.description);
  } else {
    AppendPadded(line, card.name, 12);
    appendSize();
    line.append(" ").append(card.date).append(" -> ").append(on).append(member).append(off);
  }
  line += '\n';
}

class Output {
 public:
  void Write(const std::string& utf8) {
    const std::string text = platform::ToLocaleText(utf8);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) failed_ = true;
  }
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

int Find(const Options& options, const Configuration& config, const Say& say) {
  catalogue::Query query;
  query.pattern = options.pattern.value_or("");
  query.disk = options.disk.value_or("");
  query.words = options.textWords;
  std::vector<std::string> files = options.cardFiles;
  if (files.empty()) {
    std::optional<std::string> host = platform::ToHostPath(config.settings.cardPath);
    files.push_back(host.value_or(Cp932ToUtf8Lossy(config.settings.cardPath)));
  }
  std::unique_ptr<catalogue::RecordWriter> writer;
  if (options.format) {
    std::optional<catalogue::ExportFormat> format = catalogue::ExportFormatNamed(*options.format);
    if (!format || *format == catalogue::ExportFormat::Sqlite ||
        *format == catalogue::ExportFormat::Html) {
      Error(say("find prints csv, json or jsonl, not ", "find の出力は csv, json, jsonl です: ") +
            *options.format);
      return kTrouble;
    }
    std::string why;
    writer = catalogue::MakeWriter(*format, "-", &why);
    if (!writer) {
      Error(why);
      return kTrouble;
    }
  }
  const catalogue::CardLayout layout = catalogue::LayoutOf(config.settings);
  const bool highlight = !writer && platform::StdoutIsTerminal();
  Output out;
  std::string line;  // the answer's line, its storage kept from hit to hit
  std::uint64_t hits = 0;
  bool trouble = false;
  // The cards whose stored name and contents cannot match the pattern are skipped unread.
  const catalogue::CardMatcher matcher(query);
  const catalogue::RawCardFilter wanted = [&matcher](const std::array<std::string_view, 10>& raw) {
    return matcher.MayMatch(raw);
  };
  auto search = [&](const std::string& file, bool deleted) {
    catalogue::ReadCardFile(
        file, layout, deleted, wanted,
        [&](const CardRecord& card) {
          std::string member;
          if (!matcher.Matches(card, &member)) return true;
          ++hits;
          if (writer) {
            writer->Add(card);
          } else {
            HitLine(line, card, member, highlight);
            out.Write(line);
          }
          return !out.failed();
        },
        [&](const CardProblem& problem) {
          if (!Fatal(problem)) return;
          Error(ProblemText(problem, say));
          trouble = true;
        });
  };
  for (const std::string& file : files) {
    search(file, false);
    if (options.deleted &&
        platform::KindOfHostPath(Beside(file, ".del")) == platform::HostPathKind::RegularFile)
      search(Beside(file, ".del"), true);
  }
  if (writer && !writer->Finish()) trouble = true;
  if (out.failed()) trouble = true;
  if (trouble) return kTrouble;
  return hits > 0 ? kFound : kNotFound;
}

int Export(const Options& options, const Configuration& config, const Say& say) {
  std::optional<catalogue::ExportFormat> format = catalogue::ExportFormatNamed(*options.format);
  if (!format) {
    Error(say("unknown format ", "知らない形式です: ") + *options.format);
    return kTrouble;
  }
  const std::string output = options.output.value_or("-");
  if (output == "-" && *format == catalogue::ExportFormat::Sqlite) {
    Error(say("a SQLite export needs --output FILE", "SQLite への出力には --output が必要です"));
    return kTrouble;
  }
  std::string why;
  std::unique_ptr<catalogue::RecordWriter> writer = catalogue::MakeWriter(*format, output, &why);
  if (!writer) {
    Error(output + ": " + why);
    return kTrouble;
  }
  const catalogue::CardLayout layout = catalogue::LayoutOf(config.settings);
  bool trouble = false;
  auto read = [&](const std::string& file, bool deleted) {
    catalogue::ReadCardFile(
        file, layout, deleted,
        [&](const CardRecord& card) {
          writer->Add(card);
          return true;
        },
        [&](const CardProblem& problem) {
          Error(ProblemText(problem, say));
          if (Fatal(problem)) trouble = true;
        });
  };
  for (const std::string& file : options.cardFiles) {
    read(file, false);
    if (options.deleted &&
        platform::KindOfHostPath(Beside(file, ".del")) == platform::HostPathKind::RegularFile)
      read(Beside(file, ".del"), true);
    const std::string report = Beside(file, ".dfr");
    if (platform::KindOfHostPath(report) == platform::HostPathKind::RegularFile)
      writer->AddDisks(file, catalogue::ReadDiskReport(report));
  }
  // A file that could not be read leaves no output behind: the writer goes unfinished.
  if (trouble) return kTrouble;
  if (!writer->Finish()) {
    Error(output + ": " + say("could not be written", "書き込めませんでした"));
    return kTrouble;
  }
  return kFound;
}

int Check(const Options& options, const Configuration& config, const Say& say) {
  const catalogue::CardLayout layout = catalogue::LayoutOf(config.settings);
  Output out;
  bool problems = false, unreadable = false;
  for (const std::string& file : options.cardFiles) {
    const bool clean = catalogue::CheckCardFile(file, layout, [&](const CardProblem& problem) {
      out.Write(ProblemText(problem, say) + "\n");
      if (Fatal(problem)) unreadable = true;
    });
    if (!clean) problems = true;
  }
  if (unreadable || out.failed()) return kTrouble;
  return problems ? kNotFound : kFound;
}

}  // namespace

int CardsMain(const std::vector<std::string>& args) {
  const Say say;
  const ParsedOptions parsed = ParseOptions(args);
  if (parsed.options.help) {
    std::fputs(platform::ToLocaleText(Help(say)).c_str(), stdout);
    return kFound;
  }
  if (parsed.options.version) {
    std::fputs("tovik-cards 1.31\n", stdout);
    return kFound;
  }
  if (parsed.error) {
    Error(*parsed.error);
    Error(say("Try 'tovik-cards --help' for more information.",
              "詳しくは 'tovik-cards --help' を見てください。"));
    return kTrouble;
  }
  const std::optional<Configuration> config = LoadConfiguration(parsed.options, say);
  if (!config) return kTrouble;
  switch (parsed.options.command) {
    case Command::Find:
      return Find(parsed.options, *config, say);
    case Command::Export:
      return Export(parsed.options, *config, say);
    case Command::Check:
      return Check(parsed.options, *config, say);
  }
  return kTrouble;
}

}  // namespace tovik::cardtool
