#include "batch/messages.h"

#include <cmath>
#include <cstdio>

#include "config/settings.h"
#include "platform/system.h"

namespace tovik::batch {

namespace {

constexpr const char* kProgram = "tovik-batch: ";

std::string Prefixed(const std::string& target, const std::string& text) {
  return std::string(kProgram) + (target.empty() ? "" : target + ": ") + text + "\n";
}

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

Language LanguageOfEnvironment() {
  return platform::MessagesInJapanese() ? Language::Japanese : Language::English;
}

std::string Clock(double seconds) {
  if (!(seconds >= 0)) seconds = 0;
  const long total = long(std::lround(seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string Messages::Help() const {
  if (ja_) {
    return "使い方: tovik-batch [オプション]... 対象...\n"
           "ディスクイメージ・ディレクトリ・DOSパスの対象を一度に、tovik と同じパスで\n"
           "カードファイルに登録します。\n\n"
           "  --card=ファイル       カードファイル (DOSパスまたはホストのパス)\n"
           "  --level=0-3           マージレベル\n"
           "  --sets=名前           ライブラリセット名 (コンマ区切り)\n"
           "  --disk-name=label|file|番号\n"
           "                        DISK名: ボリュームラベル (無ければファイル名)、\n"
           "                        ファイル名、または番号から順に\n"
           "  -j, --jobs=N          同時に読む対象の数 (既定 1)\n"
           "  -q, --quiet           進行状況と集計を表示しない\n"
           "      --config=ファイル  tovik.cfg の代わりに読む設定ファイル\n"
           "      --list-partitions イメージ...\n"
           "                        ハードディスクイメージの区画を表示して終了 (終了コード\n"
           "                        0 読める区画あり、1 DOSで読める区画なし、2 エラー)\n"
           "  -h, --help            この説明\n"
           "  -V, --version         版\n\n"
           "終了コード: 0 全部登録、2 登録できない対象あり、1 引数か設定の誤り、\n"
           "130/143 SIGINT/SIGTERM で中止。\n";
  }
  return "Usage: tovik-batch [OPTION]... TARGET...\n"
         "Catalogue disk images, directories and DOS paths in one run, with the same passes\n"
         "as tovik, into one card file.\n\n"
         "  --card=FILE           the card file (a DOS path or a host path)\n"
         "  --level=0-3           the merge level\n"
         "  --sets=NAMES          library set names, comma-separated\n"
         "  --disk-name=label|file|NUMBER\n"
         "                        disk names: the volume label (else the file name),\n"
         "                        always the file name, or numbers from NUMBER up\n"
         "  -j, --jobs=N          targets read at once (default 1)\n"
         "  -q, --quiet           no progress line and no summary\n"
         "      --config=FILE     read FILE instead of the tovik.cfg beside the program\n"
         "      --list-partitions IMAGE...\n"
         "                        list the partitions of disk images and exit (status 0,\n"
         "                        1 an image has no partition DOS reads, 2 an error)\n"
         "  -h, --help            show this help\n"
         "  -V, --version         show the version\n\n"
         "Exit status: 0 every target catalogued, 2 some targets failed, 1 a usage or\n"
         "configuration error, 130/143 stopped by SIGINT/SIGTERM.\n";
}

std::string Messages::Version() const {
  return "tovik-batch 1.31\n";
}

std::string Messages::TryHelp() const {
  return Pick("Try 'tovik-batch --help' for more information.\n",
              "詳しくは 'tovik-batch --help' を見てください。\n");
}

std::string Messages::Usage(const UsageError& error) const {
  std::string text;
  switch (error.kind) {
    case UsageError::Kind::UnknownOption:
      text = Pick("unknown option ", "知らないオプションです: ") + error.detail;
      break;
    case UsageError::Kind::MissingValue:
      text = Pick("option needs a value: ", "オプションに値がありません: ") + error.detail;
      break;
    case UsageError::Kind::BadValue:
      text = Pick("bad value for ", "オプションの値が誤っています: ") + error.detail + " '" +
             error.value + "'";
      break;
    case UsageError::Kind::NoTarget:
      text = Pick("no target given", "対象がありません");
      break;
    case UsageError::Kind::NumbersPastLimit:
      text = std::string(Pick("disk numbers from ", "DISK番号 ")) + error.value +
             Pick(" would pass 999", " からでは 999 を越えます");
      break;
  }
  return Prefixed("", text) + TryHelp();
}

std::string Messages::ConfigMissing(const std::string& path) const {
  return Prefixed("",
                  Pick("configuration file not found: ", "設定ファイルが見つかりません: ") + path);
}

std::string Messages::ConfigSyntaxError(int line) const {
  return "tovik.cfg(" + std::to_string(line) + ") syntax error\n";
}

std::string Messages::ConfigValueTooLong(const std::string& key) const {
  return Prefixed("", key + Pick(" is too long (39 bytes at most)", "が長すぎます(39バイトまで)"));
}

std::string Messages::CardPathUnusable(const std::string& path) const {
  return Prefixed(
      "", Pick("the card file name cannot be used: ", "カードファイル名が使えません: ") + path);
}

std::string Messages::WorkDirectoryUnusable(const std::string& path, const std::string& why) const {
  return Prefixed("", Pick("cannot make work files in ", "作業ファイルを作れません: ") + path +
                          " (" + why + ")");
}

std::string Messages::LibraryNotLoaded() const {
  return Prefixed("", Pick("the library could not be loaded", "ライブラリを読めませんでした"));
}

std::string Messages::Reason(const FailReason& r) const {
  using K = FailReason::Kind;
  switch (r.kind) {
    case K::Missing:
      return Pick("no such file or directory", "ファイルもディレクトリもありません");
    case K::NotDiskOrDirectory:
      return Pick("not a directory or a disk image",
                  "ディレクトリでもディスクイメージでもありません");
    case K::NotReadableImage:
      return Pick("not a disk image that can be read", "読めるディスクイメージではありません");
    case K::Damaged:
      return Pick("read error: the disk image is damaged",
                  "読み込みエラー: ディスクイメージが壊れています");
    case K::DiskError:
      return Pick("disk error ", "ディスクエラー ") + std::to_string(r.number);
    case K::NotShiftJis:
      return Pick("the path cannot be written in Shift-JIS", "パスがシフトJISで表せません");
    case K::TooManyFiles:
      // Past the most that MAXFILE can be, raising it cannot help.
      if (r.number > kMaxFileMost)
        return ja_ ? "ファイルが MAXFILE (" + std::to_string(r.limit) + ") を越えます (" +
                         std::to_string(r.number) + "): MAXFILE の最大値 " +
                         std::to_string(kMaxFileMost) +
                         " も越えるので、ディレクトリを分けて処理してください"
                   : "more files than MAXFILE allows (" + std::to_string(r.number) + " > " +
                         std::to_string(r.limit) + "), more than MAXFILE can be (" +
                         std::to_string(kMaxFileMost) + "): catalogue the directories separately";
      return ja_ ? "ファイルが MAXFILE (" + std::to_string(r.limit) + ") を越えます (" +
                       std::to_string(r.number) + "): tovik.cfg の MAXFILE を増やしてください"
                 : "more files than MAXFILE allows (" + std::to_string(r.number) + " > " +
                       std::to_string(r.limit) + "): raise MAXFILE in tovik.cfg";
    case K::NoProgress:
      return ja_ ? std::to_string(r.number) + " 秒間進まないため止めました"
                 : "stopped after " + std::to_string(r.number) + " seconds without progress";
    case K::ReaderEnded:
      if (r.number > 128)
        return Pick("the reading process ended unexpectedly (signal ",
                    "読み込みのプロセスが異常終了しました (シグナル ") +
               std::to_string(r.number - 128) + ")";
      return Pick("the reading process ended unexpectedly (status ",
                  "読み込みのプロセスが異常終了しました (終了コード ") +
             std::to_string(r.number) + ")";
    case K::CardFileNotWritten:
      if (r.text.empty())
        return Pick("the card file could not be written, nor the cards of this disk saved",
                    "カードファイルにもほかのファイルにもこのディスクのカードを書けませんでした");
      return Pick("the card file could not be written; the cards of this disk are in ",
                  "カードファイルに書けませんでした。このディスクのカードは次のファイルにあります:"
                  " ") +
             r.text;
    case K::WorkFile:
      return Pick("a work file could not be written", "作業ファイルに書けませんでした") +
             (r.text.empty() ? "" : " (" + r.text + ")");
    case K::ReportNotUpdated:
      return Pick("the disk report could not be updated",
                  "ディスク使用状況ファイルを更新できませんでした");
    case K::StartFailed:
      return Pick("the reading process could not be started",
                  "読み込みのプロセスを起動できませんでした");
  }
  return "";
}

std::string Messages::TargetFailed(const std::string& target, const FailReason& reason) const {
  return Prefixed(target, Reason(reason));
}

std::string Messages::Collision(const std::string& target, const std::string& wanted,
                                const std::string& earlier, const std::string& given) const {
  if (ja_) {
    return Prefixed(target, "DISK名 " + wanted + " は " + earlier + " が使っているので " + given +
                                " にしました");
  }
  return Prefixed(target, "disk name " + wanted + " is already used by " + earlier +
                              "; catalogued as " + given);
}

std::string Messages::StageWarning(const std::string& target, const std::string& text) const {
  return Prefixed(target, text);
}

std::string Messages::Progress(std::size_t done, std::size_t total, std::uint64_t files,
                               std::uint64_t cards, double elapsedSeconds,
                               double leftSeconds) const {
  const std::string left = leftSeconds >= 0 ? Clock(leftSeconds) : "--:--";
  if (ja_) {
    return std::to_string(done) + "/" + std::to_string(total) + " 対象  ファイル " +
           std::to_string(files) + "  カード " + std::to_string(cards) + "  経過 " +
           Clock(elapsedSeconds) + "  残り " + left;
  }
  return std::to_string(done) + "/" + std::to_string(total) + " targets  " +
         Plural(files, "file", "files") + "  " + Plural(cards, "card", "cards") + "  " +
         Clock(elapsedSeconds) + " elapsed  " + left + " left";
}

std::string Messages::Summary(std::size_t catalogued, std::uint64_t added, std::uint64_t moved,
                              std::size_t failed) const {
  if (ja_) {
    return Prefixed("", std::to_string(catalogued) + " 対象を登録、カード " +
                            std::to_string(added) + " 枚を追加、" + std::to_string(moved) +
                            " 枚を削除ファイルへ移動、失敗 " + std::to_string(failed) + " 対象");
  }
  return Prefixed("", Plural(catalogued, "target", "targets") + " catalogued, " +
                          Plural(added, "card", "cards") + " added, " +
                          Plural(moved, "card", "cards") + " moved to the deletion file, " +
                          Plural(failed, "target", "targets") + " failed");
}

std::string Messages::Stopped(int signal, std::size_t notDone) const {
  if (ja_) {
    return Prefixed("", "シグナル " + std::to_string(signal) + " で中止しました (未登録 " +
                            std::to_string(notDone) + " 対象)");
  }
  return Prefixed("", "stopped by signal " + std::to_string(signal) + "; " +
                          Plural(notDone, "target", "targets") + " not catalogued");
}

}  // namespace tovik::batch
