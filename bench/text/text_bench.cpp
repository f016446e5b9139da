// CP932 to UTF-8 over some MB of card-like Japanese text: iconv per call, as the conversion
// used to be, against the table, both line by line (as the card reader converts) and as one
// buffer; and what building the table costs at first use.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/cp932_decoder.h"
#include "text/encoding.h"

namespace {

using tovik::CharsetConverter;

// About 4 MB in lines of up to 80 bytes: file lines with a Japanese description, lines of
// Japanese text, and now and then a line of ASCII alone.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    const char* utf8[] = {
        "GAME01  .LZH  123456 96-01-02 シューティングゲーム　ステージ追加版",
        "漢字フォントを表示するためのドライバです。ＰＣ－９８０１シリーズ用。",
        "FONT16  .ZIP   45678 95-11-30 16ドットフォント集（ＪＩＳ第一・第二水準）",
        "README  .DOC    2048 96-03-15 readme for the archive",
        "ﾊﾝｶｸｶﾅ ﾉ ｾﾂﾒｲ ｶﾞ ﾂｲﾀ ﾌｧｲﾙ ﾃﾞｽ。 全角と半角が混ざった行",
        "通信ソフトのマクロ集。自動巡回、ログの整理、掲示板の一括取得に対応。",
    };
    std::vector<std::string> cp932;
    for (const char* line : utf8) cp932.push_back(*tovik::Utf8ToCp932(line));
    std::vector<std::string> out;
    std::size_t bytes = 0;
    for (std::size_t i = 0; bytes < 4u << 20; ++i) {
      out.push_back(cp932[i % cp932.size()]);
      bytes += out.back().size();
    }
    return out;
  }();
  return lines;
}

const std::string& Buffer() {
  static const std::string buffer = [] {
    std::string b;
    for (const std::string& line : Lines()) b += line + "\r\n";
    return b;
  }();
  return buffer;
}

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

void BM_IconvLines(benchmark::State& state) {
  CharsetConverter iconv("UTF-8", "CP932");
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : Lines()) {
      std::string out;
      if (IsAscii(line))
        out = line;
      else
        iconv.Convert(line, out, nullptr);
      benchmark::DoNotOptimize(out.data());
      bytes += static_cast<std::int64_t>(line.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_IconvLines)->Unit(benchmark::kMillisecond);

void BM_TableLines(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : Lines()) {
      std::optional<std::string> out = tovik::Cp932ToUtf8(line);
      benchmark::DoNotOptimize(out->data());
      bytes += static_cast<std::int64_t>(line.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TableLines)->Unit(benchmark::kMillisecond);

// As a reader that keeps one string from line to line.
void BM_TableAppendLines(benchmark::State& state) {
  std::int64_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    for (const std::string& line : Lines()) {
      out.clear();
      tovik::AppendCp932AsUtf8(out, line);
      benchmark::DoNotOptimize(out.data());
      bytes += static_cast<std::int64_t>(line.size());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TableAppendLines)->Unit(benchmark::kMillisecond);

void BM_IconvBuffer(benchmark::State& state) {
  CharsetConverter iconv("UTF-8", "CP932");
  std::string out;
  for (auto _ : state) {
    iconv.Convert(Buffer(), out, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Buffer().size()));
}
BENCHMARK(BM_IconvBuffer)->Unit(benchmark::kMillisecond);

void BM_TableBuffer(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    tovik::AppendCp932AsUtf8(out, Buffer());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Buffer().size()));
}
BENCHMARK(BM_TableBuffer)->Unit(benchmark::kMillisecond);

void BM_TableBuild(benchmark::State& state) {
  CharsetConverter iconv("UTF-8", "CP932");
  for (auto _ : state) {
    tovik::Cp932Decoder decoder([&iconv](const std::string& cp932, std::string& utf8) {
      return iconv.Convert(cp932, utf8, nullptr);
    });
    benchmark::DoNotOptimize(&decoder);
  }
}
BENCHMARK(BM_TableBuild)->Unit(benchmark::kMillisecond);

}  // namespace
