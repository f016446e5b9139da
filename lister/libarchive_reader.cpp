#include "lister/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lister/libarchive_bid.h"
#include "lister/member_names.h"
#include "text/encoding.h"

namespace tovik::lister {

namespace {

// A listing never needs more; the bound keeps a broken stream from running on.
constexpr std::size_t kMaxEntries = 100000;
// Members of a compressed stream are passed over only by decompressing them. What such a
// stream may unfold to before its listing stops, marked damaged: the larger of a floor far
// beyond any archive of the floppy era and a ratio beyond deflate's own (about 1032 to 1), so
// that a few hundred bytes of nested compression cannot keep the lister busy for hours.
constexpr std::uint64_t kMinDecompressedBudget = std::uint64_t(256) << 20;
constexpr std::uint64_t kMaxCompressionRatio = 1024;
constexpr std::size_t kBlockSize = 64 * 1024;

struct Reader {
  ByteSource* src = nullptr;
  std::uint64_t pos = 0;
  std::unique_ptr<char[]> block{new char[kBlockSize]};  // not cleared: it is read into
};

la_ssize_t ReadCallback(archive*, void* data, const void** buffer) {
  auto* r = static_cast<Reader*>(data);
  long got = r->src->ReadAt(r->pos, r->block.get(), kBlockSize);
  if (got < 0) return -1;
  r->pos += std::uint64_t(got);
  *buffer = r->block.get();
  return got;
}

la_int64_t SeekCallback(archive*, void* data, la_int64_t offset, int whence) {
  auto* r = static_cast<Reader*>(data);
  const auto size = la_int64_t(r->src->Size());
  la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? la_int64_t(r->pos) : size;
  la_int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  r->pos = std::uint64_t(target);
  return target;
}

la_int64_t SkipCallback(archive*, void* data, la_int64_t request) {
  auto* r = static_cast<Reader*>(data);
  const auto size = r->src->Size();
  std::uint64_t room = r->pos < size ? size - r->pos : 0;
  auto skipped = std::min<std::uint64_t>(std::uint64_t(request), room);
  r->pos += skipped;
  return la_int64_t(skipped);
}

using AddFilter = int (*)(archive*);

bool IsBuiltIn(AddFilter add) {
  archive* probe = archive_read_new();
  int status = add(probe);
  archive_read_free(probe);
  return status == ARCHIVE_OK;  // ARCHIVE_WARN: it would run an outside program
}

// Only decompressors built into libarchive: its fall-back of running an outside program on
// the archive's data is refused.
void SupportBuiltInFilters(archive* a) {
  static const std::vector<AddFilter> builtIn = [] {
    std::vector<AddFilter> usable;
    for (AddFilter add : {archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
                          archive_read_support_filter_xz, archive_read_support_filter_lzma,
                          archive_read_support_filter_zstd, archive_read_support_filter_compress,
                          archive_read_support_filter_lz4, archive_read_support_filter_lzip})
      if (IsBuiltIn(add)) usable.push_back(add);
    return usable;
  }();
  for (AddFilter add : builtIn) add(a);
}

void SupportFormats(archive* a) {
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_cpio(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_xar(a);
}

std::string KindOf(archive* a) {
  switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
      return "ZIP";
    case ARCHIVE_FORMAT_7ZIP:
      return "7Z";
    case ARCHIVE_FORMAT_RAR:
    case ARCHIVE_FORMAT_RAR_V5:
      return "RAR";
    case ARCHIVE_FORMAT_CAB:
      return "CAB";
    case ARCHIVE_FORMAT_TAR:
      return "TAR";
    case ARCHIVE_FORMAT_CPIO:
      return "CPIO";
    case ARCHIVE_FORMAT_ISO9660:
      return "ISO";
    case ARCHIVE_FORMAT_XAR:
      return "XAR";
    default:
      return "ARC";
  }
}

// Formats that store names as Unicode; the others store the bytes of the archiving host.
bool StoresUnicodeNames(archive* a) {
  switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_7ZIP:
    case ARCHIVE_FORMAT_RAR_V5:
    case ARCHIVE_FORMAT_ISO9660:
    case ARCHIVE_FORMAT_XAR:
      return true;
    default:
      return false;
  }
}

bool HasNonAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// Read in a UTF-8 locale, libarchive hands out the stored bytes of byte-oriented formats as
// they are, and Unicode names as UTF-8. Stored bytes that form valid UTF-8 (a ZIP made on a
// modern host, or one with the UTF-8 flag) are converted too: Shift-JIS names almost never
// are valid UTF-8, since its lead bytes 0x81-0x9F cannot start a UTF-8 sequence. What CP932
// cannot hold must not reach the listing as UTF-8: it would no longer be Shift-JIS.
std::string StoredName(archive* a, archive_entry* entry) {
  const char* mbs = archive_entry_pathname(entry);
  if (!mbs) mbs = archive_entry_pathname_utf8(entry);
  if (!mbs) return {};
  const std::string name = mbs;
  if (!HasNonAscii(name)) return name;
  if (StoresUnicodeNames(a) || IsUtf8(name))
    return Utf8ToCp932Replacing(name);  // as host names are
  return name;
}

// Switches this thread to a UTF-8 character type while libarchive reads, so that names stored
// as Unicode can be represented at all (in the C locale libarchive drops them). The locale is
// made once for the process: making one takes a lock that every thread reading files shares.
class Utf8Locale {
 public:
  Utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8) previous_ = uselocale(utf8);
  }
  ~Utf8Locale() {
    if (previous_) uselocale(previous_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t previous_ = locale_t(0);
};

constexpr std::size_t kTarBlock = 512;
constexpr std::size_t kTarChecksumAt = 148;
constexpr std::size_t kTarChecksumLength = 8;

void AttachReader(archive* a, Reader& reader) {
  archive_read_set_read_callback(a, ReadCallback);
  archive_read_set_seek_callback(a, SeekCallback);
  archive_read_set_skip_callback(a, SkipCallback);
  archive_read_set_callback_data(a, &reader);
}

// The checksum of a tar header block: its bytes summed with the checksum field read as
// blanks, unsigned as POSIX says or signed as some old tars wrote it.
bool IsTarHeaderBlock(const std::string& block) {
  if (block.size() < kTarBlock) return false;
  unsigned long stored = 0;
  bool digits = false;
  for (std::size_t i = kTarChecksumAt; i < kTarChecksumAt + kTarChecksumLength; ++i) {
    const char c = block[i];
    if (c >= '0' && c <= '7') {
      stored = stored * 8 + unsigned(c - '0');
      digits = true;
    } else if (digits || (c != ' ' && c != '\0')) {
      break;
    }
  }
  if (!digits) return false;
  unsigned long sumUnsigned = 0;
  long sumSigned = 0;
  for (std::size_t i = 0; i < kTarBlock; ++i) {
    const bool inField = i >= kTarChecksumAt && i < kTarChecksumAt + kTarChecksumLength;
    const char c = inField ? ' ' : block[i];
    sumUnsigned += static_cast<unsigned char>(c);
    sumSigned += static_cast<signed char>(c);
  }
  return stored == sumUnsigned || long(stored) == sumSigned;
}

// The first block of the data, decompressed by the same filters as the archive.
std::string FirstBlock(ByteSource& src) {
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  if (!a) return {};
  SupportBuiltInFilters(a.get());
  archive_read_support_format_raw(a.get());
  Reader reader;
  reader.src = &src;
  AttachReader(a.get(), reader);
  archive_entry* entry = nullptr;
  if (archive_read_open1(a.get()) != ARCHIVE_OK ||
      archive_read_next_header(a.get(), &entry) != ARCHIVE_OK)
    return {};
  std::string block(kTarBlock, '\0');
  std::size_t got = 0;
  while (got < block.size()) {
    la_ssize_t n = archive_read_data(a.get(), block.data() + got, block.size() - got);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  block.resize(got);
  return block;
}

// libarchive takes a block of zeros, the end mark of a tar, for a whole empty tar; so is
// every zero-filled file. Without a header block before it there is no archive: no member,
// nothing that says tar.
bool IsEndMarkAlone(archive* a, ByteSource& src) {
  if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR) return false;
  return !IsTarHeaderBlock(FirstBlock(src));
}

std::uint64_t DecompressedBudget(const ByteSource& src) {
  return std::max(kMinDecompressedBudget, src.Size() * kMaxCompressionRatio);
}

// Decompressed bytes of the stream so far, as the format reader has taken them.
std::uint64_t StreamBytes(archive* a) {
  return std::uint64_t(std::max<la_int64_t>(archive_filter_bytes(a, 0), 0));
}

// Passes over the current member's data in blocks, so that the budget is looked at between
// them; a skip inside libarchive would decompress the whole member at once. False when the
// budget ran out; a read error is left for the next header to report.
bool PassOverData(archive* a, std::uint64_t budget) {
  std::uint64_t data = 0;
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (archive_read_data_block(a, &block, &size, &offset) == ARCHIVE_OK) {
    data += size;  // a member's own compression (a ZIP in a gzip stream) counts too
    if (data > budget || StreamBytes(a) > budget) return false;
  }
  return true;
}

}  // namespace

std::optional<ArchiveContents> ReadWithLibarchive(ByteSource& src) {
  if (!MayBeLibarchiveArchive(src)) return std::nullopt;
  return ReadWithLibarchiveUnchecked(src);
}

std::optional<ArchiveContents> ReadWithLibarchiveUnchecked(ByteSource& src) {
  Utf8Locale utf8;
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  if (!a) return std::nullopt;
  SupportBuiltInFilters(a.get());
  SupportFormats(a.get());

  Reader reader;
  reader.src = &src;
  AttachReader(a.get(), reader);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) return std::nullopt;

  // The client's own reader counts as one filter; any more decompress.
  const bool decompressed = archive_filter_count(a.get()) > 1;
  const std::uint64_t budget = DecompressedBudget(src);

  ArchiveContents contents;
  archive_entry* entry = nullptr;
  for (std::size_t count = 0;; ++count) {
    int status = archive_read_next_header(a.get(), &entry);
    if (count == 0 && status != ARCHIVE_OK && status != ARCHIVE_WARN && status != ARCHIVE_EOF)
      return std::nullopt;  // not an archive after all
    if (count == 0 && status == ARCHIVE_EOF && IsEndMarkAlone(a.get(), src)) return std::nullopt;
    if (count == 0) contents.kind = KindOf(a.get());
    if (status == ARCHIVE_EOF) break;
    if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) || count >= kMaxEntries ||
        (decompressed && StreamBytes(a.get()) > budget)) {
      contents.damaged = true;
      break;
    }
    if (archive_entry_filetype(entry) != AE_IFDIR)
      contents.members.push_back(
          {StoredName(a.get(), entry), std::uint64_t(archive_entry_size(entry))});
    if (decompressed && !PassOverData(a.get(), budget)) {
      contents.damaged = true;
      break;
    }
  }
  return contents;
}

}  // namespace tovik::lister
