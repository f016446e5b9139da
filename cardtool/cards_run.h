// One run of tovik-cards: the configuration that gives the card layout, then the command.
#pragma once

#include <string>
#include <vector>

namespace tovik::cardtool {

// Exit statuses, as grep has them: find 0 with hits, 1 without; check 0 clean, 1 problems;
// 2 an error (a usage error, a file that cannot be read, an output that cannot be written).
constexpr int kFound = 0;
constexpr int kNotFound = 1;
constexpr int kTrouble = 2;

// The program; `args` after the program name.
int CardsMain(const std::vector<std::string>& args);

}  // namespace tovik::cardtool
