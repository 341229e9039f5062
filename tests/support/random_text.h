// Random test texts drawn from a small alphabet.
#pragma once

#include <cstddef>
#include <random>
#include <string>

inline std::string randomText(std::mt19937& random, std::size_t size,
                              const std::string& alphabet) {
  std::string text(size, ' ');
  for (char& ch : text) ch = alphabet[random() % alphabet.size()];
  return text;
}
