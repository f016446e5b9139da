#include "fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "lister/crc.h"
#include "lister/member_names.h"
#include "support/fixtures.h"

namespace tovik::lister::fixtures {

std::string ReadFixture(const std::string& name) {
  return tovik::testing::ReadFixture("lister/" + name);
}

std::string ReadGzippedFixture(const std::string& name) {
  const std::string packed = ReadFixture(name);
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_raw(a.get());
  archive_entry* entry = nullptr;
  if (archive_read_open_memory(a.get(), packed.data(), packed.size()) != ARCHIVE_OK ||
      archive_read_next_header(a.get(), &entry) != ARCHIVE_OK)
    throw std::runtime_error(name + ": " + archive_error_string(a.get()));
  std::string data;
  char block[65536];
  for (la_ssize_t n; (n = archive_read_data(a.get(), block, sizeof block)) > 0;)
    data.append(block, std::size_t(n));
  return data;
}

std::string SelfExtracting(const std::string& archive) {
  // "MZ", a header of two paragraphs, and code that would unpack what follows it.
  std::string stub = "MZ";
  stub.resize(1000, char(0x90));
  return stub + archive;
}

std::vector<std::string> BaseNames(const ArchiveContents& contents) {
  std::vector<std::string> names;
  for (const auto& m : contents.members) names.push_back(BaseName(m.path));
  return names;
}

namespace {
void Put16(std::string& s, unsigned v) {
  s += char(v & 0xFF), s += char(v >> 8 & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF), Put16(s, v >> 16);
}
}  // namespace

std::string MakeLevel2Lzh(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  for (const auto& [name, data] : members) {
    std::string h;
    Put16(h, unsigned(34 + name.size()));  // the base header, CRC and name extended headers
    h += "-lh0-";
    Put32(h, std::uint32_t(data.size()));
    Put32(h, std::uint32_t(data.size()));
    Put32(h, 1700000000);
    h += "\x20\x02";
    Put16(h, Crc16(data.data(), data.size()));
    h += 'U';
    Put16(h, 5), h += '\0', Put16(h, 0);  // header CRC, filled in below
    Put16(h, unsigned(name.size()) + 3), h += '\x01', h += name;
    Put16(h, 0);
    const unsigned crc = Crc16(h.data(), h.size());
    h[27] = char(crc & 0xFF), h[28] = char(crc >> 8);
    out += h + data;
  }
  return out + '\0';
}

std::string WriteArchive(int format, int filter,
                         const std::vector<std::pair<std::string, std::string>>& members,
                         const char* options) {
  // The writers convert names through the thread's locale; in the C locale they lose them.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (!utf8) throw std::runtime_error("no C.UTF-8 locale");
  struct Restore {
    locale_t utf8, previous;
    ~Restore() {
      uselocale(previous);
      freelocale(utf8);
    }
  } restore{utf8, uselocale(utf8)};
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            archive_write_free);
  std::vector<char> buffer(1 << 20);
  std::size_t used = 0;
  if (archive_write_set_format(a.get(), format) != ARCHIVE_OK ||
      archive_write_add_filter(a.get(), filter) != ARCHIVE_OK ||
      (options && archive_write_set_options(a.get(), options) != ARCHIVE_OK) ||
      archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
  for (const auto& [name, data] : members) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(),
                                                                    archive_entry_free);
    archive_entry_set_pathname_utf8(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), la_int64_t(data.size()));
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
        archive_write_data(a.get(), data.data(), data.size()) != la_ssize_t(data.size()))
      throw std::runtime_error(archive_error_string(a.get()));
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a.get()));
  return std::string(buffer.data(), used);
}

namespace {

// A ustar header block for a regular file of `size` bytes (at most 11 octal digits).
std::string TarHeader(const std::string& name, std::uint64_t size) {
  std::string block(512, '\0');
  auto field = [&](std::size_t at, const std::string& text) { text.copy(&block[at], text.size()); };
  char digits[16];
  field(0, name);
  field(100, "0000644");
  field(108, "0000000");
  field(116, "0000000");
  std::snprintf(digits, sizeof digits, "%011llo", static_cast<unsigned long long>(size));
  field(124, digits);
  field(136, "14537610000");  // 2023-11-14
  field(156, "0");
  field(257, "ustar");  // its NUL is there already
  field(263, "00");
  unsigned sum = 0;
  for (std::size_t i = 0; i < block.size(); ++i)
    sum += (i >= 148 && i < 156) ? unsigned(' ') : static_cast<unsigned char>(block[i]);
  std::snprintf(digits, sizeof digits, "%06o", sum);
  field(148, std::string(digits) + std::string(1, '\0') + " ");
  return block;
}

std::string Bzip2(const std::string& data) {
  return WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_BZIP2, {{"data", data}});
}

}  // namespace

std::string MakeBzip2Bomb() {
  constexpr std::uint64_t kZeros = (std::uint64_t(8) << 30) - 1;  // the largest ustar size
  constexpr std::size_t kPiece = 45000000;                        // one bzip2 block of zeros
  const std::string piece = Bzip2(std::string(kPiece, '\0'));
  std::string inner = Bzip2(TarHeader(kBombMember, kZeros));
  for (std::uint64_t made = 0; made < kZeros; made += kPiece) inner += piece;
  return Bzip2(inner);
}

}  // namespace tovik::lister::fixtures
