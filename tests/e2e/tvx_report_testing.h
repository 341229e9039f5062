// What both tvx test files print and look for: the pause prompt and a file
// of numbered hit lines with the report rows they give.
#pragma once

#include <string>

namespace e2e {

inline const std::string tvxPrompt =
    "^C to quit, Esc to stop pausing, else next screen...";

// A file of n lines "hit 1" to "hit n".
inline std::string hitLines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "hit " + std::to_string(i) + "\n";
  return s;
}

// The report row of line n of such a file.
inline std::string numbered(int n) {
  std::string number = std::to_string(n);
  return std::string(5 - number.size(), ' ') + number + "  hit " + number;
}

}  // namespace e2e
