// The merge's own screen texts, as CP932 bytes.
#pragma once

#include <string>

#include "text/encoding.h"

namespace tovik::merge_texts {

inline std::string Sjis(const char* utf8) {
  return Utf8ToCp932(utf8).value_or(utf8);
}

inline const std::string& TooManyCards() {
  static const std::string s = Sjis("カードが4096枚以上あるのでレベル0で処理します");
  return s;
}
inline const std::string& WriteError() {
  static const std::string s = Sjis("カードファイル出力中に書き込みエラーが発生しました");
  return s;
}
// "中間ファイル %s を保存" around the rescue file's path.
inline std::string SavedAs(const std::string& path) {
  static const std::string before = Sjis("中間ファイル "), after = Sjis(" を保存");
  return before + path + after;
}
inline const std::string& CardFileBusy() {
  static const std::string s = Sjis("カードファイルは他で使用中です  ESCで中止");
  return s;
}
inline const std::string& MergeGivenUp() {
  static const std::string s = Sjis("カードファイルへの追加を中止しました");
  return s;
}

}  // namespace tovik::merge_texts
