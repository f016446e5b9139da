#include "library/cache.h"

#include <cstring>

#include "app/run_control.h"
#include "cards/field_sources.h"
#include "config/settings.h"
#include "console/boxes.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "library/library_texts.h"
#include "library/list_walk.h"
#include "library/pages.h"
#include "text/file_helpers.h"

namespace tovik {
namespace {

// Sections in cache order.
const std::string* SectionFile(int i) {
  switch (i) {
    case 0:
      return &workFiles.pages;
    case 1:
      return &workFiles.entries;
    default:
      return &workFiles.listPaths;
  }
}

std::uint32_t WorkFileSize(const std::string& path) {
  platform::FileStatus status;
  return platform::StatFile(path, status) ? status.size : 0;
}

long ReadFully(platform::File& file, std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const long r = file.Read(out + got, n - got);
    if (r <= 0) break;
    got += std::size_t(r);
  }
  return long(got);
}

}  // namespace

void EncodeCacheHeader(const CacheHeader& h, std::uint8_t* out) {
  std::memcpy(out, kCacheMagic, 8);
  PutLe32(out + 8, h.stats.totalSize);
  PutLe32(out + 12, h.stats.newestTime);
  PutLe16(out + 16, h.stats.listFileCount);
  PutLe32(out + 18, h.recordCount);
  for (int i = 0; i < 3; ++i) PutLe32(out + 22 + 4 * i, h.sectionLength[std::size_t(i)]);
  PutLe32(out + 34, 0);
}

bool DecodeCacheHeader(const std::uint8_t* in, CacheHeader& h) {
  if (std::memcmp(in, kCacheMagic, 8) != 0) return false;
  h.stats.totalSize = GetLe32(in + 8);
  h.stats.newestTime = GetLe32(in + 12);
  h.stats.listFileCount = GetLe16(in + 16);
  h.recordCount = GetLe32(in + 18);
  for (int i = 0; i < 3; ++i) h.sectionLength[std::size_t(i)] = GetLe32(in + 22 + 4 * i);
  return true;
}

void RestoreFromCache(platform::File& cache, const CacheHeader& header) {
  for (int i = 0; i < 3; ++i) {
    platform::File target = platform::OpenWorkFile(*SectionFile(i), platform::OpenMode::Write,
                                                   platform::Translation::Binary);
    if (!target.ok()) FailWorkOpen();
    if (CopyFileRange(target, cache, -1, header.sectionLength[std::size_t(i)]) != 0)
      FailWorkWrite(target.error());
    if (!target.Close()) FailWorkWrite(target.error());
  }
  libraryRecordCount = header.recordCount;
}

bool WriteCache(const ListStats& stats) {
  platform::ReplacementFile out(settings.cachePath, platform::Translation::Binary,
                                platform::Links::Follow);
  if (!out.ok()) return false;
  CacheHeader header;
  header.stats = stats;
  header.recordCount = libraryRecordCount;
  for (int i = 0; i < 3; ++i) header.sectionLength[std::size_t(i)] = WorkFileSize(*SectionFile(i));
  std::uint8_t raw[kCacheHeaderBytes];
  EncodeCacheHeader(header, raw);
  if (out.file().Write(raw, sizeof raw) != long(sizeof raw)) return false;
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t length = header.sectionLength[std::size_t(i)];
    if (length == 0) continue;
    platform::File in = platform::OpenWorkFile(*SectionFile(i), platform::OpenMode::Read,
                                               platform::Translation::Binary);
    if (!in.ok()) return false;
    if (CopyFileRange(out.file(), in, 0, length) != 0) return false;
  }
  return out.Commit();
}

void LoadLibrary() {
  ForgetLibraryListText();
  ShowMessageAt(library_texts::kLoading, 21, 6);
  platform::File config(settingsPath, platform::OpenMode::Read, platform::Translation::Text);
  if (!config.ok()) {
    ShowMessage(library_texts::kConfigNotFound, 2);
    ConsoleCue();
    FlushAndGetKey();
    return;
  }
  ListStats stats;
  bool rebuild = false;
  bool restored = false;
  if (!settings.cachePath.empty()) {
    platform::File cache(settings.cachePath, platform::OpenMode::Read,
                         platform::Translation::Binary);
    rebuild = true;
    if (cache.ok()) {
      const std::int64_t length = cache.Size();
      std::uint8_t raw[kCacheHeaderBytes];
      CacheHeader header;
      if (cache.Seek(0) && ReadFully(cache, raw, sizeof raw) == long(sizeof raw) &&
          DecodeCacheHeader(raw, header)) {
        ReadLibraryLists(config, WalkMode::Check, stats);
        const std::int64_t expected = std::int64_t(kCacheHeaderBytes) + header.sectionLength[0] +
                                      header.sectionLength[1] + header.sectionLength[2];
        if (stats == header.stats && expected == length) {
          SetTextAttr(7);
          GotoXY(51, 21);
          PutULong(header.recordCount, 6);
          RestoreFromCache(cache, header);
          restored = true;
          rebuild = false;
        }
      }
    }
  }
  if (!restored) BuildLibraryFromLists(config, stats);
  config.Close();
  if (!rebuild) return;
  ShowMessageAt(library_texts::kWritingCache, 18, 4);
  if (!WriteCache(stats)) {
    ShowMessageAt(library_texts::kCacheFailed, 18, 2);
    WaitKeyOrTimeout(10);
  }
}

}  // namespace tovik
