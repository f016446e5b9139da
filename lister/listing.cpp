#include "lister/listing.h"

#include <algorithm>
#include <iterator>

#include "lister/archive_probe.h"
#include "lister/file_line.h"
#include "lister/file_source.h"
#include "lister/member_names.h"
#include "text/sjis.h"

namespace tovik::lister {

namespace {

constexpr std::uint8_t kFilesOnly = platform::kAttrReadOnly;

bool EndsWithSeparator(const std::string& path) {
  bool last = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(c) && i + 1 < path.size() &&
        IsTrailByte(static_cast<unsigned char>(path[i + 1]))) {
      ++i;
      last = false;
    } else {
      last = c == '\\' || c == '/' || c == ':';
    }
  }
  return last;
}

}  // namespace

std::string FileLine(const platform::DirEntry& entry, const ArchiveContents* archive) {
  std::string line = PlainFileLine(entry);
  if (archive) {
    line += "  " + archive->kind;
    if (archive->damaged) line += " damaged";
  }
  return line;
}

std::string JoinDosPath(const std::string& dosDir, const std::string& name) {
  if (dosDir.empty() || EndsWithSeparator(dosDir)) return dosDir + name;
  return dosDir + "\\" + name;
}

std::vector<platform::DirEntry> FindListedFiles(const std::string& dosDir,
                                                const std::vector<std::string>& patterns) {
  const std::vector<std::string> allFiles = {"*.*"};
  std::vector<platform::DirEntry> files;
  for (const std::string& pattern : patterns.empty() ? allFiles : patterns) {
    std::vector<platform::DirEntry> found =
        platform::FindFiles(JoinDosPath(dosDir, pattern), kFilesOnly);
    files.insert(files.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  }
  return files;
}

void ListDirectory(const std::string& dosDir, const std::vector<std::string>& patterns,
                   const std::function<void(const std::string&)>& emit,
                   const std::function<void()>& fileDone) {
  ListFiles(dosDir, FindListedFiles(dosDir, patterns), emit, fileDone);
}

void ListFiles(const std::string& dosDir, const std::vector<platform::DirEntry>& files,
               const std::function<void(const std::string&)>& emit,
               const std::function<void()>& fileDone, const FileHeads* heads) {
  const platform::Directory directory(JoinDosPath(dosDir, ""));
  std::string head;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const platform::DirEntry& entry = files[i];
    FileSource file(directory.OpenToRead(entry.name, platform::Translation::Binary));
    std::optional<ArchiveContents> archive;
    if (file.ok()) archive = ReadArchive(file);  // an unreadable file is listed as a file
    if (heads && file.ok() && (!archive || archive->members.empty())) {
      head.resize(std::size_t(std::min<std::uint64_t>(heads->bytes, file.Size())));
      const long got = head.empty() ? 0 : file.ReadAt(0, head.data(), head.size());
      if (got == long(head.size())) heads->take(i, head);
    }
    emit(FileLine(entry, archive ? &*archive : nullptr));
    if (archive) {
      for (const ArchiveMember& member : archive->members) {
        std::string name = BaseName(member.path);
        if (!name.empty()) emit(MemberLine(name));
      }
    }
    if (fileDone) fileDone();
  }
}

}  // namespace tovik::lister
