#include "images/image_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tovik::testing {
namespace {

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
std::uint32_t Get16(const Bytes& b, std::size_t at) {
  return b[at] | std::uint32_t(b[at + 1]) << 8;
}
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run: " << command;
    return out;
  }
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

void UseMtoolsIn(const std::string& dir) {
  std::string rc = dir + "/mtoolsrc";
  std::ofstream(rc) << "default_codepage=932\nmtools_skip_check=1\n";
  setenv("MTOOLSRC", rc.c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
}

Bytes ReadBytes(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& hostPath, const Bytes& bytes) {
  std::ofstream(hostPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes WrapFdi(const Bytes& raw, const Geometry& g) {
  constexpr std::uint32_t kHeader = 4096;
  Bytes out(kHeader + raw.size(), 0);
  std::copy(raw.begin(), raw.end(), out.begin() + kHeader);
  Put32(out, 4, g.sectorSize == 1024 ? 0x90 : 0x30);
  Put32(out, 8, kHeader);
  Put32(out, 12, std::uint32_t(raw.size()));
  Put32(out, 16, g.sectorSize);
  Put32(out, 20, g.sectorsPerTrack);
  Put32(out, 24, g.heads);
  Put32(out, 28, g.cylinders);
  return out;
}

Bytes WrapD88(const Bytes& raw, const Geometry& g, bool writeProtected) {
  constexpr std::size_t kHeader = 0x2B0;
  Bytes out(kHeader, 0);
  out[0x1A] = writeProtected ? 0x10 : 0x00;
  out[0x1B] = g.sectorSize == 1024 ? 0x20 : 0x10;
  std::uint8_t n = 0;
  while ((128u << n) < g.sectorSize) ++n;
  std::vector<std::uint32_t> order;
  for (std::uint32_t r = 1; r <= g.sectorsPerTrack; r += 2) order.push_back(r);
  for (std::uint32_t r = 2; r <= g.sectorsPerTrack; r += 2) order.push_back(r);
  std::size_t tracks = std::size_t(g.cylinders) * g.heads;
  for (std::size_t t = 0; t < tracks; ++t) {
    Put32(out, 0x20 + 4 * t, std::uint32_t(out.size()));
    for (std::uint32_t r : order) {
      std::uint8_t head[16] = {std::uint8_t(t / g.heads),
                               std::uint8_t(t % g.heads),
                               std::uint8_t(r),
                               n,
                               std::uint8_t(g.sectorsPerTrack),
                               0,
                               0,
                               0};
      head[14] = std::uint8_t(g.sectorSize);
      head[15] = std::uint8_t(g.sectorSize >> 8);
      out.insert(out.end(), head, head + 16);
      std::size_t from = (t * g.sectorsPerTrack + r - 1) * g.sectorSize;
      out.insert(out.end(), raw.begin() + std::ptrdiff_t(from),
                 raw.begin() + std::ptrdiff_t(from + g.sectorSize));
    }
  }
  Put32(out, 0x1C, std::uint32_t(out.size()));
  return out;
}

Bytes UnwrapD88(const Bytes& d88) {
  Bytes raw;
  for (std::size_t t = 0; t < 164; ++t) {
    std::uint32_t at = Get32(d88, 0x20 + 4 * t);
    if (at == 0) break;
    std::uint32_t count = Get16(d88, at + 4);
    std::vector<std::pair<std::uint8_t, std::uint32_t>> sectors;
    for (std::uint32_t k = 0; k < count; ++k) {
      sectors.emplace_back(d88[at + 2], at + 16);
      at += 16 + Get16(d88, at + 14);
    }
    std::sort(sectors.begin(), sectors.end());
    for (auto [r, data] : sectors) {
      std::uint32_t size = Get16(d88, data - 2);
      raw.insert(raw.end(), d88.begin() + data, d88.begin() + data + size);
    }
  }
  return raw;
}

MtoolsView Mdir(const std::string& image, const std::string& dir) {
  std::istringstream out(Run("mdir -a -i " + Quote(image) + " " + Quote(dir)));
  MtoolsView view;
  bool inList = false;
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("Directory for", 0) == 0) {
      inList = true;
      continue;
    }
    std::vector<std::string> w = Words(line);
    if (!inList || w.empty()) continue;
    if (w.size() >= 3 && w[w.size() - 2] == "bytes" && w.back() == "free") {
      std::string digits;
      for (std::size_t i = 0; i + 2 < w.size(); ++i) digits += w[i];
      view.bytesFree = std::stoull(digits);
      continue;
    }
    if (w.size() >= 2 && (w[1] == "files" || w[1] == "file")) continue;
    MtoolsEntry e;
    std::size_t next = 1;
    e.name = w[0];
    if (w.size() > 1 && w[1] != "<DIR>" && !AllDigits(w[1])) e.name += "." + w[next++];
    if (next < w.size() && w[next] == "<DIR>") {
      e.directory = true;
    } else if (next < w.size()) {
      e.size = std::uint32_t(std::stoul(w[next]));
    }
    view.entries.push_back(e);
  }
  return view;
}

std::string Mattrib(const std::string& image, const std::string& file) {
  std::string out = Run("mattrib -i " + Quote(image) + " " + Quote(file));
  std::string letters;
  for (char c : out.substr(0, out.find("::"))) {
    if (c != ' ') letters += c;
  }
  return letters;
}

std::string Mlabel(const std::string& image) {
  std::string out = Run("mlabel -s -i " + Quote(image) + " ::");
  const std::string marker = "Volume label is ";
  std::size_t at = out.find(marker);
  if (at == std::string::npos) return std::string();
  std::string label = out.substr(at + marker.size());
  label = label.substr(0, label.find_first_of("\n("));
  // mtools marks a label that is not the root's first entry with a trailing "_".
  while (!label.empty() && (label.back() == ' ' || label.back() == '_')) label.pop_back();
  return label;
}

std::string SampleText(std::size_t n, char seed) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += char('A' + (i * 7 + std::size_t(seed)) % 26);
  return s;
}

namespace {

void WriteText(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void RenameEntry(Bytes& image, const std::string& from11, const std::string& to11) {
  auto at = std::search(image.begin(), image.end(), from11.begin(), from11.end());
  ASSERT_NE(at, image.end()) << from11;
  std::copy(to11.begin(), to11.end(), at);
}

}  // namespace

SampleDisk MakeSampleDisk(const std::string& dir, DiskKind kind) {
  SampleDisk disk;
  std::string img = dir + "/disk.img";
  std::string q = Quote(img);
  std::filesystem::remove(img);
  switch (kind) {
    case DiskKind::Pc98_2hd:
      Run("mformat -C -i " + q + " -t 77 -h 2 -s 8 -S 3 -c 1 -r 6 -m 0xfe -v PC98DISK ::");
      break;
    case DiskKind::Pc98_2hdIplTrack:
      // The whole of track 0 side 0 reserved, as on disks whose first track holds 128-byte
      // sectors.
      Run("mformat -C -i " + q + " -t 77 -h 2 -s 8 -S 3 -c 1 -r 6 -m 0xfe -R 8 -v IPLTRACK ::");
      break;
    case DiskKind::Pc1440:
      Run("mformat -C -i " + q + " -f 1440 -v LABEL144ABC ::");
      break;
    case DiskKind::Pc1200:
      Run("mformat -C -i " + q + " -f 1200 ::");
      break;
    case DiskKind::Pc720:
      Run("mformat -C -i " + q + " -f 720 -v SMALL ::");
      break;
    case DiskKind::Fat16:
      Run("mkfs.fat -F 16 -s 2 -n FAT16DISK -C " + q + " 8192");
      break;
  }
  disk.files = {{"ZETA.TXT", SampleText(10, 1)},   {"GONE.TMP", SampleText(700, 2)},
                {"README", SampleText(3000, 3)},   {"EMPTY.TXT", ""},
                {"DATA.BIN", SampleText(5000, 4)}, {"mixed.txt", SampleText(40, 5)},
                {"KANJI.TXT", SampleText(1, 6)},   {"E5NAME.DOC", SampleText(2, 7)}};
  for (const auto& [name, bytes] : disk.files) {
    WriteText(dir + "/src/" + name, bytes);
    Run("mcopy -i " + q + " " + Quote(dir + "/src/" + name) + " ::");
  }
  WriteText(dir + "/src/INNER.DOC", SampleText(1500, 8));
  WriteText(dir + "/src/LEAF.TXT", SampleText(20, 9));
  Run("mmd -i " + q + " ::SUB ::SUB/DEEPER");
  Run("mcopy -i " + q + " " + Quote(dir + "/src/INNER.DOC") + " ::SUB");
  Run("mcopy -i " + q + " " + Quote(dir + "/src/LEAF.TXT") + " ::SUB/DEEPER");
  Run("mdel -i " + q + " ::GONE.TMP");
  Run("mattrib -i " + q + " +h ::README");
  Run("mattrib -i " + q + " +r ::DATA.BIN");
  Run("mattrib -i " + q + " +s +h ::ZETA.TXT");
  Bytes raw = ReadBytes(img);
  RenameEntry(raw, "KANJI   TXT", kKanjiName + "TXT");
  RenameEntry(raw, "E5NAME  DOC", std::string("\x05") + kE5Name.substr(1) + "DOC");
  WriteBytes(img, raw);
  disk.image = img;
  return disk;
}

}  // namespace tovik::testing
