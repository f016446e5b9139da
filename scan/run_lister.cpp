// The listing of one directory: its header line, written here, and the companion lister's
// lines, appended by the lister's own standard output. No command interpreter is involved, so
// neither a path nor a pattern can ever be read as shell syntax.
#include "config/settings.h"
#include "console/screen.h"
#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/system.h"
#include "scan/scan.h"
#include "scan/scan_paths.h"
#include "scan/scan_texts.h"
#include "text/encoding.h"

namespace tovik {

namespace {

std::uint16_t starCounter = 0;  // blinks the activity mark; never reset

void ShowActivityMark() {
  PrintAt(12, 1, 6, (starCounter & 1) ? scan_texts::kStarWhite : scan_texts::kStarBlack);
  ++starCounter;
}

// The directory as the lister takes it: without a closing backslash, except a drive's root.
std::string ListerDirectory(const std::string& directoryPath) {
  std::string dir = directoryPath;
  if (EndsInSeparator(dir) && !(dir.size() >= 2 && dir[dir.size() - 2] == ':')) dir.pop_back();
  return dir;
}

std::string HeaderText(const std::string& listerDirectory, const std::string& subpath) {
  if (!settings.FULLPATH) return subpath;
  std::string full = platform::FullPath(listerDirectory);
  std::string header = full.size() > 2 ? full.substr(2) : std::string();
  if (!EndsInSeparator(header)) header += '\\';
  return header;
}

// The lister reads its arguments as the host's UTF-8 and takes only what is not UTF-8 for CP932
// bytes. Half-width katakana such as C2 B0 (ﾂｰ) are valid UTF-8 for another character (°), so
// the CP932 text is handed over in UTF-8; text with no UTF-8 form goes as it is.
std::string ListerArgument(const std::string& cp932) {
  return Cp932ToUtf8(cp932).value_or(cp932);
}

bool AppendHeaderLine(const std::string& header) {
  platform::File listing = platform::OpenWorkFile(workFiles.listing, platform::OpenMode::Append,
                                                  platform::Translation::Text);
  if (!listing.ok()) return false;
  return listing.WriteString("*" + header + "\n") && listing.Close();
}

}  // namespace

void RunLister(const std::string& directoryPath, const std::string& subpath) {
  ShowActivityMark();
  const std::string dir = ListerDirectory(directoryPath);
  ConWrite("\x1b[17;1H");

  // A block without its header would shift every later directory field, so the lister only
  // runs once the header stands.
  if (!AppendHeaderLine(HeaderText(dir, subpath))) return;

  std::optional<std::string> lister = platform::FindCompanionProgram("arkliz");
  if (!lister) return;
  std::vector<std::string> args = {"-Q", ListerArgument(dir)};
  for (const std::string& pattern : SplitPatterns(settings.WILDCARD)) {
    args.push_back(ListerArgument(pattern));
  }
  platform::RunOptions options;
  options.appendStdoutTo = workFiles.listing;
  platform::RunProgram(*lister, args, options);
}

}  // namespace tovik
