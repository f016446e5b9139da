#include "cards/listing_pairing.h"

#include <string_view>
#include <unordered_map>

#include "text/sjis.h"

namespace tovik {
namespace {

// Myers' O(ND) difference algorithm, split at the middle snake so that memory stays linear:
// a few changed names in a pass of many thousand files cost little.
class Aligner {
 public:
  Aligner(const std::vector<int>& a, const std::vector<int>& b, std::vector<std::size_t>& pairs)
      : a_(a), b_(b), pairs_(pairs) {}

  void Align(long a0, long a1, long b0, long b1) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) pairs_[a0++] = static_cast<std::size_t>(b0++);
    while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) {
      pairs_[--a1] = static_cast<std::size_t>(--b1);
    }
    if (a0 == a1 || b0 == b1) return;
    long x = 0, y = 0;
    if (!MiddleSnake(a0, a1, b0, b1, x, y)) return;  // nothing in common
    Align(a0, a0 + x, b0, b0 + y);
    Align(a0 + x, a1, b0 + y, b1);
  }

 private:
  // A point (x, y), relative to (a0, b0), on a shortest edit path, strictly inside the box.
  bool MiddleSnake(long a0, long a1, long b0, long b1, long& splitX, long& splitY) {
    const long n = a1 - a0, m = b1 - b0;
    const long maxD = (n + m + 1) / 2;
    const long offset = maxD;
    const long size = 2 * maxD + 2;
    std::vector<long> forward(size, -1), backward(size, -1);
    forward[offset + 1] = 0;
    backward[offset + 1] = 0;
    const long delta = n - m;
    const bool odd = delta % 2 != 0;
    long k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    for (long d = 0; d < maxD; ++d) {
      for (long k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const long i1 = offset + k1;
        long x1 = (k1 == -d || (k1 != d && forward[i1 - 1] < forward[i1 + 1]))
                      ? forward[i1 + 1]
                      : forward[i1 - 1] + 1;
        long y1 = x1 - k1;
        while (x1 < n && y1 < m && a_[a0 + x1] == b_[b0 + y1]) ++x1, ++y1;
        forward[i1] = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (odd) {
          const long i2 = offset + delta - k1;
          if (i2 >= 0 && i2 < size && backward[i2] != -1 && x1 >= n - backward[i2]) {
            splitX = x1;
            splitY = y1;
            return true;
          }
        }
      }
      for (long k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const long i2 = offset + k2;
        long x2 = (k2 == -d || (k2 != d && backward[i2 - 1] < backward[i2 + 1]))
                      ? backward[i2 + 1]
                      : backward[i2 - 1] + 1;
        long y2 = x2 - k2;
        while (x2 < n && y2 < m && a_[a1 - 1 - x2] == b_[b1 - 1 - y2]) ++x2, ++y2;
        backward[i2] = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!odd) {
          const long i1 = offset + delta - k2;
          if (i1 >= 0 && i1 < size && forward[i1] != -1) {
            const long x1 = forward[i1];
            const long y1 = offset + x1 - i1;
            if (x1 >= n - x2) {
              splitX = x1;
              splitY = y1;
              return true;
            }
          }
        }
      }
    }
    return false;
  }

  const std::vector<int>& a_;
  const std::vector<int>& b_;
  std::vector<std::size_t>& pairs_;
};

}  // namespace

std::string PairingKey(std::string_view name) {
  std::string key(name);
  for (std::size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (IsLeadByte(c)) {
      ++i;  // a trail byte may look like a letter
    } else if (c >= 'a' && c <= 'z') {
      key[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return key;
}

std::vector<std::size_t> PairByName(const std::vector<std::string>& records,
                                    const std::vector<std::string>& lines) {
  std::vector<std::size_t> pairs(records.size(), kNoLine);
  // The names that stand alike at the start and at the end pair as they stand, as the
  // alignment would pair them: in a pass where nothing changed, that is every name.
  std::size_t front = 0, recordsEnd = records.size(), linesEnd = lines.size();
  for (; front < recordsEnd && front < linesEnd && records[front] == lines[front]; ++front)
    pairs[front] = front;
  while (recordsEnd > front && linesEnd > front && records[recordsEnd - 1] == lines[linesEnd - 1])
    pairs[--recordsEnd] = --linesEnd;
  if (front == recordsEnd || front == linesEnd) return pairs;

  // The rest: names become numbers once; a line whose name no record between has can pair
  // with none of them.
  std::unordered_map<std::string_view, int> ids;
  std::vector<int> a, b;
  a.reserve(recordsEnd - front);
  b.reserve(linesEnd - front);
  for (std::size_t i = front; i < recordsEnd; ++i)
    a.push_back(ids.emplace(records[i], static_cast<int>(ids.size())).first->second);
  for (std::size_t i = front; i < linesEnd; ++i) {
    auto found = ids.find(lines[i]);
    b.push_back(found == ids.end() ? -1 : found->second);
  }
  std::vector<std::size_t> between(a.size(), kNoLine);
  Aligner(a, b, between).Align(0, static_cast<long>(a.size()), 0, static_cast<long>(b.size()));
  for (std::size_t i = 0; i < between.size(); ++i)
    if (between[i] != kNoLine) pairs[front + i] = front + between[i];
  return pairs;
}

}  // namespace tovik
