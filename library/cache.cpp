#include "library/cache.h"

#include <cstring>

#include "library/library_texts.h"
#include "library/list_walk.h"
#include "library/pages.h"

namespace tovik {
namespace {

constexpr std::uint32_t kCopyBlock = 4096;

// Sections in cache order.
const std::string& SectionFile(const WorkFiles& files, int i) {
  switch (i) {
    case 0:
      return files.pages;
    case 1:
      return files.entries;
    default:
      return files.listPaths;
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

int CopyCacheRange(Library& library, StageUi& ui, platform::File& output, platform::File& input,
                   std::int32_t offset, std::uint32_t count) {
  if (count == 0) return 0;
  if (offset != -1 && !input.Seek(offset)) return -1;
  char buffer[kCopyBlock];
  for (;;) {
    ui.ShowActivity((library.copyBlockCount++ & 0x04) != 0);
    const std::uint32_t chunk = count < kCopyBlock ? count : kCopyBlock;
    const long got = input.Read(buffer, chunk);
    if (got < 0) return -1;
    if (got > 0 && output.Write(buffer, std::size_t(got)) != got) return -1;
    if (std::uint32_t(got) < chunk || chunk < kCopyBlock) return 0;
    count -= kCopyBlock;
  }
}

void RestoreFromCache(const Configuration& config, Library& library, StageUi& ui,
                      platform::File& cache, const CacheHeader& header) {
  for (int i = 0; i < 3; ++i) {
    platform::File target = platform::OpenWorkFile(
        SectionFile(config.workFiles, i), platform::OpenMode::Write, platform::Translation::Binary);
    if (!target.ok()) ui.FailWorkOpen();
    if (CopyCacheRange(library, ui, target, cache, -1, header.sectionLength[std::size_t(i)]) != 0)
      ui.FailWorkWrite(target.error());
    if (!target.Close()) ui.FailWorkWrite(target.error());
  }
  library.recordCount = header.recordCount;
}

bool WriteCache(const Configuration& config, Library& library, StageUi& ui,
                const ListStats& stats) {
  platform::ReplacementFile out(config.settings.cachePath, platform::Translation::Binary,
                                platform::Links::Follow);
  if (!out.ok()) return false;
  CacheHeader header;
  header.stats = stats;
  header.recordCount = library.recordCount;
  for (int i = 0; i < 3; ++i)
    header.sectionLength[std::size_t(i)] = WorkFileSize(SectionFile(config.workFiles, i));
  std::uint8_t raw[kCacheHeaderBytes];
  EncodeCacheHeader(header, raw);
  if (out.file().Write(raw, sizeof raw) != long(sizeof raw)) return false;
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t length = header.sectionLength[std::size_t(i)];
    if (length == 0) continue;
    platform::File in = platform::OpenWorkFile(
        SectionFile(config.workFiles, i), platform::OpenMode::Read, platform::Translation::Binary);
    if (!in.ok()) return false;
    if (CopyCacheRange(library, ui, out.file(), in, 0, length) != 0) return false;
  }
  return out.Commit();
}

void LoadLibrary(const Configuration& config, Library& library, StageUi& ui) {
  // A reload gives the list numbers to other lists.
  library.listText = ListTextCache{};
  ui.MessageAt(library_texts::kLoading, 21, 6);
  platform::File configFile(config.settingsPath, platform::OpenMode::Read,
                            platform::Translation::Text);
  if (!configFile.ok()) {
    ui.Message(library_texts::kConfigNotFound, 2);
    ui.Cue();
    ui.Pause(0);
    return;
  }
  const std::string& cachePath = config.settings.cachePath;
  ListStats stats;
  bool rebuild = false;
  bool restored = false;
  if (!cachePath.empty()) {
    platform::File cache(cachePath, platform::OpenMode::Read, platform::Translation::Binary);
    rebuild = true;
    if (cache.ok()) {
      const std::int64_t length = cache.Size();
      std::uint8_t raw[kCacheHeaderBytes];
      CacheHeader header;
      if (cache.Seek(0) && ReadFully(cache, raw, sizeof raw) == long(sizeof raw) &&
          DecodeCacheHeader(raw, header)) {
        ReadLibraryLists(config, ui, configFile, stats);
        const std::int64_t expected = std::int64_t(kCacheHeaderBytes) + header.sectionLength[0] +
                                      header.sectionLength[1] + header.sectionLength[2];
        if (stats == header.stats && expected == length) {
          ui.ShowCount(RunningCount::RecordsLoaded, header.recordCount);
          RestoreFromCache(config, library, ui, cache, header);
          restored = true;
          rebuild = false;
        }
      }
    }
  }
  if (!restored) BuildLibraryFromLists(config, library, ui, configFile, stats);
  configFile.Close();
  if (!rebuild) return;
  ui.MessageAt(library_texts::kWritingCache, 18, 4);
  if (!WriteCache(config, library, ui, stats)) {
    ui.MessageAt(library_texts::kCacheFailed, 18, 2);
    ui.Pause(10);
  }
}

}  // namespace tovik
