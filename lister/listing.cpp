#include "lister/listing.h"

#include <algorithm>
#include <iterator>
#include <optional>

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

namespace {

// What the reading of one file found: its archive contents, and its text sample when it is
// no archive with members.
struct FileRead {
  std::optional<ArchiveContents> archive;
  std::optional<TextSample> sample;
};

FileRead Read(FileSource& file, bool sample) {
  FileRead read;
  if (!file.ok()) return read;  // an unreadable file is listed as a file
  read.archive = ReadArchive(file);
  if (sample && (!read.archive || read.archive->members.empty())) {
    std::string head(std::size_t(std::min<std::uint64_t>(kSampleHeadBytes, file.Size())), '\0');
    const long got = head.empty() ? 0 : file.ReadAt(0, head.data(), head.size());
    if (got == long(head.size())) read.sample = TextSampleOf(head);
  }
  return read;
}

// Below this many files a directory is read by the listing's thread alone: handing out the
// work would cost more than it saves.
constexpr std::size_t kFilesWorthThreads = 4;

}  // namespace

void ListFiles(const std::string& dosDir, const std::vector<platform::DirEntry>& files,
               const std::function<void(const std::string&)>& emit,
               const std::function<void()>& fileDone, const FileSamples* samples,
               platform::WorkerThreads* readers) {
  const platform::Directory directory(JoinDosPath(dosDir, ""));
  const bool sample = samples != nullptr;

  // With readers, the files that open quietly are read ahead side by side while this thread
  // lists them in order, each as soon as it is read. A file no reader has begun when its turn
  // comes, one that does not open quietly, or one whose read failed, this thread reads in the
  // usual way, with its prompts.
  std::vector<FileRead> readAhead;
  std::vector<char> readAheadGood;
  std::optional<platform::WorkerThreads::Tasks> reading;
  if (readers && readers->count() > 0 && files.size() >= kFilesWorthThreads &&
      directory.OpensQuietly()) {
    readAhead.resize(files.size());
    readAheadGood.assign(files.size(), 0);
    // The few names that are no ASCII 8.3 name are looked up here, for the readers.
    std::vector<std::optional<std::string>> listed(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
      listed[i] = directory.ListedHostName(files[i].name);
    reading.emplace(*readers, files.size(), [&, listed = std::move(listed)](std::size_t i) {
      std::optional<platform::File> opened = directory.OpenQuietly(
          files[i].name, platform::Translation::Binary, listed[i] ? &*listed[i] : nullptr);
      if (!opened) return;
      FileSource file(std::move(*opened));
      readAhead[i] = Read(file, sample);
      readAheadGood[i] = !file.readFailed();
    });
  }

  for (std::size_t i = 0; i < files.size(); ++i) {
    const platform::DirEntry& entry = files[i];
    FileRead own;
    const FileRead* read = &own;
    if (reading && reading->TakeOrWait(i)) readAheadGood[i] = 0;
    if (!readAheadGood.empty() && readAheadGood[i]) {
      read = &readAhead[i];
    } else {
      FileSource file(directory.OpenToRead(entry.name, platform::Translation::Binary));
      own = Read(file, sample);
    }
    if (read->sample) samples->take(i, *read->sample);
    const ArchiveContents* archive = read->archive ? &*read->archive : nullptr;
    emit(FileLine(entry, archive));
    if (archive) {
      for (const ArchiveMember& member : archive->members) {
        std::string name = BaseName(member.path);
        if (!name.empty()) emit(MemberLine(name));
      }
    }
    if (fileDone) fileDone();
    if (read != &own) readAhead[i] = FileRead();  // a big archive's members go as it is done
  }
}

}  // namespace tovik::lister
