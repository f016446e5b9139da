#include "text/file_helpers.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "config/settings.h"
#include "console/screen.h"
#include "platform/find.h"
#include "platform/system.h"
#include "text/sjis.h"

namespace tovik {

std::uint16_t activityMarkCount = 0;

namespace {

constexpr std::uint32_t kCopyBlock = 4096;
constexpr char kMarkWhite[] = "\x81\x99";  // ☆
constexpr char kMarkBlack[] = "\x81\x9A";  // ★

void ShowActivityMark() {
  const bool white = (activityMarkCount & 0x04) != 0;
  ++activityMarkCount;
  PrintAt(12, 1, 6, white ? kMarkWhite : kMarkBlack);
}

}  // namespace

int CopyFileRange(platform::File& output, platform::File& input, std::int32_t offset,
                  std::uint32_t count) {
  if (count == 0) return 0;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBlock]);
  if (!buffer) return -1;
  if (offset != -1 && !input.Seek(offset)) return -1;
  for (;;) {
    ShowActivityMark();
    const std::uint32_t chunk = count < kCopyBlock ? count : kCopyBlock;
    const long got = input.Read(buffer.get(), chunk);
    if (got < 0) return -1;
    if (got > 0 && output.Write(buffer.get(), static_cast<std::size_t>(got)) != got) return -1;
    if (static_cast<std::uint32_t>(got) < chunk || chunk < kCopyBlock) return 0;
    count -= kCopyBlock;
  }
}

void ReadVolumeLabel(char drive, char* out) {
  std::string pattern = "A:\\*.*";
  pattern[0] = drive;
  const std::vector<platform::DirEntry> found = platform::FindFiles(pattern, platform::kAttrVolume);
  out[0] = '\0';
  if (found.empty()) return;
  std::string label = found.front().name;
  if (label.size() > 8 && label[8] == '.') label.erase(8, 1);
  StrCopyN(out, label.c_str(), 12);
  ApplyCharsCase(out);
}

int WriteVolumeLabel(char drive, const char* label) {
  // A name the drive would refuse must not cost the disk its old label.
  if (!platform::ValidVolumeLabel(label)) return 0xFF;
  char existing[16];
  ReadVolumeLabel(drive, existing);
  if (existing[0]) platform::DeleteVolumeLabel(drive);
  return platform::CreateVolumeLabel(drive, label);
}

void FarCopy(std::uint8_t* dest, const std::uint8_t* src, std::uint16_t n) {
  if (n) std::memcpy(dest, src, n);
}

}  // namespace tovik
