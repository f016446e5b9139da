// The listing of one directory: a file line per file, in the directory walk's order and
// selection, and a member line per file inside each archive.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lister/archive_contents.h"
#include "platform/find.h"
#include "platform/worker_threads.h"
#include "text/text_sample.h"

namespace tovik::lister {

// The file line: the dotted name blank-padded to 12 columns, a blank, the size right-aligned
// in 9 columns, a blank, yy-mm-dd, a blank and hh:mm, so that the date's first '-' stands at
// byte 25 and the time's ':' at byte 34; a size of 10 digits moves date and time one column
// to the right, which keeps both rules (first '-' at or after 22, ':' at or after 34). An
// archive adds its kind, and "damaged" when it could not be read to its end.
std::string FileLine(const platform::DirEntry& entry, const ArchiveContents* archive);

// Joins a directory and a name with one '\', unless the directory already ends in a
// separator or a drive colon (a trail byte 0x5C is not a separator).
std::string JoinDosPath(const std::string& dosDir, const std::string& name);

// Every normal or read-only file of `dosDir` that the directory search finds, for every
// pattern in turn ("*.*" when none is given), in its order: the files a listing lists.
std::vector<platform::DirEntry> FindListedFiles(const std::string& dosDir,
                                                const std::vector<std::string>& patterns);

// Lists `dosDir`: for every pattern in turn ("*.*" when none is given), every normal or
// read-only file that the directory search finds, in its order. Each line (without line end)
// goes to `emit`; after the last line of each file (its file line and member lines), `fileDone`
// is called when given.
void ListDirectory(const std::string& dosDir, const std::vector<std::string>& patterns,
                   const std::function<void(const std::string&)>& emit,
                   const std::function<void()>& fileDone = {});
// What ListFiles hands on of every file that is no archive with members: the text sample of
// its first kSampleHeadBytes (all of a shorter file), with the file's place in `files`. The
// sample is taken on the thread that read the file; `take` runs on the listing's, in order.
struct FileSamples {
  std::function<void(std::size_t index, const TextSample& sample)> take;
};
// The same for the files a search of `dosDir` already found, in their order. With `readers`,
// their threads read the files ahead of the lines.
void ListFiles(const std::string& dosDir, const std::vector<platform::DirEntry>& files,
               const std::function<void(const std::string&)>& emit,
               const std::function<void()>& fileDone = {}, const FileSamples* samples = nullptr,
               platform::WorkerThreads* readers = nullptr);

}  // namespace tovik::lister
