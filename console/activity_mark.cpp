#include "console/activity_mark.h"

#include "console/screen.h"

namespace tovik {

namespace {

constexpr char kHollowStar[] = "\x81\x99";  // ☆
constexpr char kSolidStar[] = "\x81\x9A";   // ★

}  // namespace

void ShowActivityMark(bool hollow) {
  PrintAt(12, 1, 6, hollow ? kHollowStar : kSolidStar);
}

}  // namespace tovik
