// Fuzz target of the list parser: the input is a template description and a list file.
//   byte 0: the template kind (by value mod 3: "1", "2", "V") and the optional fields (bits 2-4)
//   then up to three template lines, each ending in "\n", closed by an empty line
//   then the list file's bytes
// Every line is parsed as a library load would; entry lines and records must stay well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "library/entry_parsers.h"
#include "library/list_parser.h"
#include "library/list_walk.h"
#include "text/sjis.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovik;
  if (size == 0) return 0;
  const char kinds[] = {'1', '2', 'V'};
  const char kind = kinds[data[0] % 3];
  const int lineCount = kind == '1' ? 1 : kind == '2' ? 2 : 3;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  ListTemplate t;
  t.kind = kind;
  int shortest = 80;
  for (int i = 0; i < lineCount; ++i) {
    const std::size_t nl = rest.find('\n');
    std::string line = rest.substr(0, nl == std::string::npos ? rest.size() : nl);
    rest = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
    if (line.size() > 89) line.resize(89);  // as the configuration reader takes lines
    if (static_cast<int>(line.size()) < shortest) shortest = static_cast<int>(line.size());
    UpperSjis(line);
    ParseListTemplate(t, line);
    t.lines[static_cast<std::size_t>(i)] = line;
    t.lineLength[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(line.size());
  }
  if (!rest.empty() && rest[0] == '\n') rest.erase(0, 1);

  EntryWriter out;
  EntryContext ctx{out, (data[0] & 4) != 0, (data[0] & 8) != 0, (data[0] & 16) != 0, "17"};
  const TemplateSet set{&t, 1, shortest};
  ListLineReader reader(rest);
  int current = 0;
  std::size_t records = 0;
  ParseListLines(reader, set, current, ctx, [&](const LibraryRecord& r) {
    Check(r.link >= 0 && static_cast<std::uint32_t>(r.link) < out.Size());
    ++records;
  });
  // Every entry line ends with CR LF; a link is the start of one.
  const std::string_view bytes = out.bytes();
  Check(records == 0 || (bytes.size() >= 3 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0));

  const std::string expanded = ExpandEnvironment(rest.substr(0, 300), [](const std::string& n) {
    return n.size() % 2 ? std::optional<std::string>(std::string(n.size() * 7, 'v')) : std::nullopt;
  });
  Check(expanded.size() <= kListPathMax);
  return 0;
}
