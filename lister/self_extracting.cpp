#include "lister/self_extracting.h"

#include <string>
#include <string_view>

#include "lister/arc_reader.h"
#include "lister/arj_reader.h"
#include "lister/lzh_reader.h"
#include "lister/zoo_reader.h"

namespace tovik::lister {

namespace {

constexpr std::size_t kSfxSearchLength = 64 * 1024;
// A .COM program is loaded at 100h into one 64 KiB segment: its archive starts within these.
constexpr std::size_t kComProgramMax = 0x10000 - 0x100;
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

// The first instructions a .COM program starts with: a jump or call over its data, the flags,
// the segment registers pushed or read, a register loaded. No printable ASCII among them, so
// that a text is never taken for a program.
bool IsComProgramStart(unsigned char op) {
  // jmp near, jmp short, call; cli, cld; push cs, push ds; mov from a segment register, mov
  // r16; mov ah (the DOS function); mov r16, imm16
  constexpr unsigned char kStarts[] = {0xE9, 0xEB, 0xE8, 0xFA, 0xFC, 0x0E, 0x1E, 0x8C, 0x8B, 0xB4};
  for (unsigned char start : kStarts)
    if (op == start) return true;
  return op >= 0xB8 && op <= 0xBF;
}

// The method ids of LHarc and LHA: a self-extractor unpacks nothing else.
bool IsLzhMethodId(const std::string& head, std::size_t at) {
  if (head[at + 4] != '-') return false;
  const std::string_view letters = head.compare(at, 3, "-lh") == 0   ? "01234567x"
                                   : head.compare(at, 3, "-lz") == 0 ? "s45"
                                                                     : "";
  return letters.find(head[at + 3]) != std::string_view::npos;
}

}  // namespace

std::optional<ArchiveContents> ReadComSelfExtracting(ByteSource& src) {
  std::string head;
  // "MZ" is no such start: a DOS program's header is looked at by ReadSelfExtracting.
  if (!ReadExact(src, 0, 1, head) || !IsComProgramStart(static_cast<unsigned char>(head[0])))
    return std::nullopt;
  ReadExact(src, 0, kComProgramMax + 7, head);
  for (std::size_t i = 1; i < kComProgramMax && i + 7 <= head.size(); ++i) {
    if (!IsLzhMethodId(head, i + 2) || !IsLzhHeaderAt(src, i)) continue;
    // Nothing but a whole archive, read cleanly to its end, makes the file one.
    ArchiveContents contents = ReadLzh(src, i);
    if (contents.damaged || contents.members.empty()) return std::nullopt;
    return contents;
  }
  return std::nullopt;
}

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
