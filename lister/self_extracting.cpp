#include "lister/self_extracting.h"

#include <string>

#include "lister/arc_reader.h"
#include "lister/arj_reader.h"
#include "lister/lzh_reader.h"
#include "lister/zoo_reader.h"

namespace tovik::lister {

namespace {

constexpr std::size_t kSfxSearchLength = 64 * 1024;
constexpr std::size_t kZooTagAt = 20;
// Each try walks on from its 0x1A: a program full of look-alikes gives up after these many.
constexpr int kMaxArcTries = 64;

// An ARC header is little more than a 0x1A, which program code holds often: only a walk that
// reaches the end mark, with members, takes it for the archive.
std::optional<ArchiveContents> ReadArcAfterProgram(ByteSource& src, std::size_t at) {
  ArchiveContents contents = ReadArc(src, at);
  if (contents.damaged || contents.members.empty()) return std::nullopt;
  return contents;
}

}  // namespace

std::optional<ArchiveContents> ReadSelfExtracting(ByteSource& src) {
  std::string head;
  if (!ReadExact(src, 0, 2, head) || head != "MZ") return std::nullopt;
  ReadExact(src, 0, kSfxSearchLength, head);
  int arcTries = 0;
  for (std::size_t i = 2; i + 7 <= head.size(); ++i) {
    // "-lh?-" and PMA's "-pm?-"
    if (head[i + 2] == '-' && (head[i + 3] == 'l' || head[i + 3] == 'p') && head[i + 6] == '-' &&
        IsLzhHeaderAt(src, i))
      return ReadLzh(src, i);
    if (head[i] == '\x60' && head[i + 1] == '\xEA' && IsArjHeaderAt(src, i)) return ReadArj(src, i);
    if (i >= kZooTagAt && head.compare(i, 4, "\xDC\xA7\xC4\xFD") == 0 &&
        IsZooHeaderAt(src, i - kZooTagAt))
      return ReadZoo(src, i - kZooTagAt);
    if (head[i] == '\x1A' && arcTries < kMaxArcTries && IsArcHeaderAt(src, i)) {
      ++arcTries;
      if (auto arc = ReadArcAfterProgram(src, i)) return arc;
    }
  }
  return std::nullopt;
}

}  // namespace tovik::lister
