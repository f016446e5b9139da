#include "batch/disk_names.h"

#include "text/encoding.h"
#include "text/sjis.h"

namespace tovik::batch {

namespace {

bool IsSeparator(char c, bool dosPath) {
  return c == '/' || (dosPath && (c == '\\' || c == ':'));
}

// The length of the longest run of whole characters from the start within `limit` bytes.
std::size_t CutPoint(const std::string& cp932, std::size_t limit) {
  std::size_t at = 0;
  while (at < cp932.size()) {
    const std::size_t width =
        IsLeadByte(static_cast<unsigned char>(cp932[at])) && at + 1 < cp932.size() ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return at;
}

std::string Cut(const std::string& cp932, std::size_t limit) {
  return cp932.substr(0, CutPoint(cp932, limit));
}

std::string Upper(std::string text) {
  UpperSjis(text);
  return text;
}

}  // namespace

std::string LastComponent(const std::string& path, bool dosPath, bool dropExt) {
  // A DOS path is walked by characters: a trail byte 0x5C is no separator.
  std::size_t end = path.size(), start = 0;
  if (dosPath) {
    std::size_t lastStart = 0, lastEnd = 0, at = 0, pieceStart = 0;
    while (at < path.size()) {
      const unsigned char c = static_cast<unsigned char>(path[at]);
      if (IsLeadByte(c) && at + 1 < path.size()) {
        at += 2;
        continue;
      }
      if (IsSeparator(path[at], true)) {
        if (at > pieceStart) lastStart = pieceStart, lastEnd = at;
        pieceStart = at + 1;
      }
      ++at;
    }
    if (path.size() > pieceStart) lastStart = pieceStart, lastEnd = path.size();
    start = lastStart;
    end = lastEnd;
  } else {
    while (end > 0 && path[end - 1] == '/') --end;
    const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
    start = slash == std::string::npos ? 0 : slash + 1;
  }
  std::string name = path.substr(start, end - start);
  if (name == "." || name == "..") return "";
  if (dropExt) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
  }
  return name;
}

std::string BaseDiskName(const Settings& settings, const std::string& lastComponent, bool isCp932,
                         const std::string& fallback) {
  std::string name = isCp932 ? lastComponent : Utf8ToCp932Replacing(lastComponent);
  // A blank would end the disk field of a card; a control byte has no place in it either.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(c) && i + 1 < name.size()) {
      ++i;
      continue;
    }
    if (c <= 0x20 || c == 0x7F) name[i] = '_';
  }
  name = Cut(name, kDiskNameMax);
  if (name.empty()) name = fallback;
  ApplyCharsCase(settings, name);
  return name;
}

std::string PartitionDiskName(const std::string& baseName, int number) {
  const std::string suffix = "#" + std::to_string(number);
  return Cut(baseName, kDiskNameMax - suffix.size()) + suffix;
}

DiskName DiskNamer::Next(std::size_t index, const std::string& label, const std::string& baseName,
                         const std::string& shown, std::optional<NameCollision>& collision) {
  collision.reset();
  DiskName name;
  if (rule_ == DiskNameRule::Number) {
    name.diskNumber = firstNumber_ + int(index);
    name.key = std::to_string(name.diskNumber);
    return name;
  }
  std::string wanted = baseName;
  if (rule_ == DiskNameRule::Label && !label.empty()) {
    wanted = label;
    name.diskNumber = -1;
  } else {
    name.diskNumber = -2;
    name.typedName = baseName;
  }
  const auto earlier = taken_.find(Upper(wanted));
  if (earlier != taken_.end()) {
    collision = NameCollision{wanted, earlier->second};
    for (int n = 2;; ++n) {
      const std::string suffix = "~" + std::to_string(n);
      std::string candidate = Cut(wanted, kDiskNameMax - suffix.size()) + suffix;
      if (taken_.count(Upper(candidate)) == 0) {
        name.diskNumber = -2;
        name.typedName = candidate;
        break;
      }
    }
  }
  name.key = Upper(name.diskNumber == -1 ? wanted : name.typedName);
  taken_.emplace(name.key, shown);
  return name;
}

}  // namespace tovik::batch
