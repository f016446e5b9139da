#include "catalogue/check.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tovik::catalogue {

namespace {

constexpr std::size_t kFileLineBytes = 79;
constexpr std::size_t kFieldLineBytes = 79;
constexpr std::size_t kHalfContentsBytes = 41;
constexpr std::size_t kContentsBytes = 82;
constexpr std::size_t kSampleLineBytes = 80;
// A library entry line holds at most 199 bytes with its line end and the description's code.
constexpr std::size_t kDescriptionBytes = 197;

struct Limit {
  std::size_t first;  // text line, from 0
  std::size_t count;  // lines taken together
  std::size_t bytes;
};

// What the writer can put on each line, alone and where two lines carry one text.
constexpr Limit kLimits[] = {
    {0, 1, kFileLineBytes},   {1, 1, kFieldLineBytes},    {2, 1, kFieldLineBytes},
    {3, 1, kFieldLineBytes},  {4, 1, kHalfContentsBytes}, {4, 2, kContentsBytes},
    {6, 1, kSampleLineBytes}, {6, 2, kDescriptionBytes},  {8, 1, kSampleLineBytes},
    {9, 1, kSampleLineBytes},
};

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

const std::string& FieldLine(const CardRecord& card, int cardLine) {
  static const std::string kNone;
  return cardLine >= 2 && cardLine <= 4 ? card.rawCp932[cardLine - 1] : kNone;
}

}  // namespace

bool CheckCardFile(const std::string& hostPath, const CardLayout& layout,
                   const std::function<void(const CardProblem&)>& onProblem) {
  bool clean = true;
  std::unordered_set<std::uint64_t> cutLines;  // already reported by the reader
  std::unordered_map<std::string, std::uint64_t> firstLineOf;
  auto report = [&](const CardProblem& problem) {
    clean = false;
    if (problem.kind == CardProblem::Kind::LineTooLong) cutLines.insert(problem.line);
    onProblem(problem);
  };
  const bool read = ReadCardFile(
      hostPath, layout, false,
      [&](const CardRecord& card) {
        for (const Limit& limit : kLimits) {
          std::size_t bytes = 0;
          for (std::size_t i = 0; i < limit.count; ++i)
            bytes += card.rawCp932[limit.first + i].size();
          const std::uint64_t line = card.line + limit.first;
          if (bytes <= limit.bytes || cutLines.count(line)) continue;
          report(CardProblem{hostPath, line, CardProblem::Kind::LineTooLong,
                             std::to_string(bytes) + " bytes, at most " +
                                 std::to_string(limit.bytes) +
                                 (limit.count > 1 ? " on this line and the next" : "")});
        }
        // Where a disk or directory line could not be taken apart, its whole text stands in.
        const std::string where = card.uncertain.empty() ? card.disk + '\n' + card.directory
                                                         : FieldLine(card, layout.diskLine) + '\n' +
                                                               FieldLine(card, layout.dirLine);
        const auto [at, fresh] =
            firstLineOf.emplace(where + '\n' + UpperAscii(card.name), card.line);
        if (!fresh)
          report(CardProblem{hostPath, card.line, CardProblem::Kind::RepeatedName,
                             card.name + ", as on line " + std::to_string(at->second)});
        return true;
      },
      report);
  return read && clean;
}

}  // namespace tovik::catalogue
