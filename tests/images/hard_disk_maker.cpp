#include "images/hard_disk_maker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tovik::testing {
namespace {

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

}  // namespace

Bytes MakeFatVolume(const std::string& dir, int fatBits, std::uint32_t kib,
                    std::uint32_t sectorSize, const std::string& label,
                    const std::string& contents) {
  const std::string image = dir + "/volume.img", readme = dir + "/README.TXT",
                    inner = dir + "/INNER.TXT";
  std::remove(image.c_str());
  std::ofstream(readme, std::ios::binary) << contents;
  std::ofstream(inner, std::ios::binary) << "inner";
  const std::string q = Quote(image);
  Run("mkfs.fat -F " + std::to_string(fatBits) + " -S " + std::to_string(sectorSize) +
      // Clusters small enough that the test volumes pass the least count of their FAT type.
      (fatBits == 32 ? " -s 1" : fatBits == 16 ? " -s " + std::to_string(1024 / sectorSize) : "") + (label.empty() ? "" : " -n " + Quote(label)) + " -C " +
      q + " " +
      std::to_string(kib) + " > /dev/null");
  Run("touch -d '2001-02-03 04:05:06' " + Quote(readme) + " " + Quote(inner));
  Run("mcopy -m -i " + q + " " + Quote(readme) + " ::");
  Run("mmd -i " + q + " ::SUB");
  Run("mcopy -m -i " + q + " " + Quote(inner) + " ::SUB");
  Bytes out = ReadBytes(image);
  std::remove(image.c_str());
  return out;
}

Bytes MakePc98Disk(const Geometry& g, const std::vector<Pc98Entry>& entries,
                   std::vector<std::uint64_t>* starts) {
  const std::uint64_t track = std::uint64_t(g.sectorSize) * g.sectorsPerTrack;
  const std::uint64_t cylinder = track * g.heads;
  std::uint32_t cyl = 1;
  Bytes table(16 * 32, 0);
  std::vector<std::pair<std::uint64_t, const Bytes*>> placed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Pc98Entry& e = entries[i];
    const std::uint32_t cyls =
        e.volume.empty() ? e.cylinders : std::uint32_t((e.volume.size() + cylinder - 1) / cylinder);
    const std::size_t at = i * 32;
    table[at] = e.volume.empty() ? 0x14 : 0xA0;  // boot byte: bootable DOS, or another system's
    table[at + 1] = e.system;
    Put16(table, at + 6, cyl);   // the IPL's cylinder
    Put16(table, at + 10, cyl);  // start: sector 0, head 0
    const std::uint32_t last = cyl + cyls - 1;
    if (e.endAtLastSector) {
      table[at + 12] = std::uint8_t(g.sectorsPerTrack - 1);
      table[at + 13] = std::uint8_t(g.heads - 1);
    }
    Put16(table, at + 14, last);
    std::string name = e.name;
    name.resize(16, ' ');
    std::memcpy(&table[at + 16], name.data(), 16);
    placed.emplace_back(cyl * cylinder, &e.volume);
    if (starts) starts->push_back(cyl * cylinder);
    cyl = last + 1;
  }
  EXPECT_GE(g.cylinders, cyl) << "the disk is too small for its partitions";
  Bytes disk(std::size_t(cylinder * g.cylinders), 0);
  const char ipl[] = "\xEB\x0A\x90\x90IPL1";  // a jump over the IPL's signature
  std::memcpy(disk.data(), ipl, sizeof ipl - 1);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  std::copy(table.begin(), table.end(), disk.begin() + g.sectorSize);
  for (const auto& [start, volume] : placed)
    std::copy(volume->begin(), volume->end(), disk.begin() + std::ptrdiff_t(start));
  return disk;
}

void MakeMbrDisk(const std::string& path, std::uint32_t mib, const std::vector<MbrVolume>& primary,
                 const std::vector<MbrVolume>& logical, std::vector<std::uint64_t>& starts) {
  std::remove(path.c_str());
  Run("truncate -s " + std::to_string(mib) + "M " + Quote(path));
  std::string script = "label: dos\n";
  auto line = [](const MbrVolume& v) {
    return "," + std::to_string(v.volume.size() / 512 + 2048) + "," + v.type + "\n";
  };
  for (const MbrVolume& v : primary) script += line(v);
  if (!logical.empty()) {
    script += ",,5\n";
    for (const MbrVolume& v : logical) script += line(v);
  }
  Run("printf '%s' " + Quote(script) + " | sfdisk -q " + Quote(path));
  std::istringstream dump(Run("sfdisk -d " + Quote(path)));
  std::vector<MbrVolume> all = primary;
  all.insert(all.end(), logical.begin(), logical.end());
  std::size_t next = 0;
  for (std::string l; std::getline(dump, l);) {
    const std::size_t s = l.find("start="), t = l.find("type=");
    if (s == std::string::npos || t == std::string::npos || l.compare(t, 6, "type=5") == 0)
      continue;
    const std::uint64_t start = std::stoull(l.substr(s + 6)) * 512;
    ASSERT_LT(next, all.size());
    starts.push_back(start);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(start));
    f.write(reinterpret_cast<const char*>(all[next].volume.data()),
            std::streamsize(all[next].volume.size()));
    ++next;
  }
  ASSERT_EQ(next, all.size());
}

Bytes WrapHardDisk(HardDiskContainer c, const Bytes& raw, const Geometry& g,
                   std::uint64_t* headerBytes) {
  Bytes h;
  switch (c) {
    case HardDiskContainer::Raw:
      break;
    case HardDiskContainer::Hdi:
      h.assign(4096, 0);
      Put32(h, 8, 4096);
      Put32(h, 12, std::uint32_t(raw.size()));
      Put32(h, 16, g.sectorSize);
      Put32(h, 20, g.sectorsPerTrack);
      Put32(h, 24, g.heads);
      Put32(h, 28, g.cylinders);
      break;
    case HardDiskContainer::Nhd:
      h.assign(512, 0);
      std::memcpy(h.data(), "T98HDDIMAGE.R0", 15);
      Put32(h, 0x110, 512);
      Put32(h, 0x114, g.cylinders);
      Put16(h, 0x118, g.heads);
      Put16(h, 0x11A, g.sectorsPerTrack);
      Put16(h, 0x11C, g.sectorSize);
      break;
    case HardDiskContainer::Thd:
      h.assign(256, 0);
      Put16(h, 0, g.cylinders);
      break;
    case HardDiskContainer::Virtual98:
      h.assign(220, 0);
      std::memcpy(h.data(), "VHD1.00", 8);
      Put16(h, 0x8C, std::uint32_t(raw.size() >> 20));
      Put16(h, 0x8E, g.sectorSize);
      h[0x90] = std::uint8_t(g.sectorsPerTrack);
      h[0x91] = std::uint8_t(g.heads);
      Put16(h, 0x92, g.cylinders);
      Put32(h, 0x94, std::uint32_t(raw.size() / g.sectorSize));
      break;
    case HardDiskContainer::Slh:
      h.assign(512, 0);
      std::memcpy(h.data(), "HDIM", 4);
      Put32(h, 4, std::uint32_t(raw.size()));
      Put32(h, 12, g.sectorSize);
      Put32(h, 16, g.cylinders);
      Put32(h, 20, g.heads);
      Put32(h, 24, g.sectorsPerTrack);
      break;
  }
  if (headerBytes) *headerBytes = h.size();
  h.insert(h.end(), raw.begin(), raw.end());
  return h;
}

}  // namespace tovik::testing
