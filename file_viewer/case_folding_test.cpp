// The viewer and the finder take case from the console's one folding: on
// the characters whose simple case folding is not one-to-one (and on the
// ASCII letters among them) both programs' matchers give the same answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_viewer/browser_testing.h"
#include "file_viewer/chunk_search.h"
#include "text_finder/matcher.h"

namespace {

// Each group holds the forms that fold together; forms of different groups
// never meet.
const std::vector<std::vector<std::string>> groups = {
    {"K", "k", "\xE2\x84\xAA"},                   // Kelvin sign
    {"S", "s", "\xC5\xBF"},                       // long s
    {"\xCE\xA3", "\xCF\x83", "\xCF\x82"},         // Σ σ ς
    {"\xC3\x85", "\xC3\xA5", "\xE2\x84\xAB"},     // Å å and the Angstrom sign
    {"\xC2\xB5", "\xCE\xBC", "\xCE\x9C"},         // micro sign, μ, Μ
    {"\xC3\x9F", "\xE1\xBA\x9E"},                 // ß ẞ
    {"\xCE\xA9", "\xCF\x89", "\xE2\x84\xA6"},     // Ω ω and the Ohm sign
    {"\xCE\xB8", "\xCF\x91", "\xCE\x98", "\xCF\xB4"},  // θ ϑ Θ ϴ
    {"\xCE\xB2", "\xCF\x90", "\xCE\x92"},         // β ϐ Β
    {"\xC7\x84", "\xC7\x85", "\xC7\x86"},         // Ǆ ǅ ǆ
    {"I", "i"},
    {"\xC4\xB0"},                                 // İ, folding to nothing else
    {"\xC4\xB1"},                                 // ı likewise
    {"A", "a"},
};

bool viewerFinds(const std::string& text, const std::string& line) {
  MemoryFile file(line);
  const ChunkSearchResult r =
      searchChunks(file, {text, 0xFF, true}, 0,
                   static_cast<int64_t>(line.size()), LineTally{},
                   [] { return false; }, 4);
  return r.first >= 0;
}

bool finderFinds(const std::string& text, const std::string& line) {
  const Matcher matcher = makeMatcher(text);
  return lineHasText(matcher, reinterpret_cast<const uint8_t*>(line.data()),
                     line.size());
}

TEST(CaseFolding, ViewerAndFinderAgreeWhereFoldingIsNotOneToOne) {
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const std::string& form : groups[g]) {
      for (std::size_t h = 0; h < groups.size(); ++h) {
        for (const std::string& other : groups[h]) {
          const bool same = g == h;
          // Alone, and inside a word on both sides.
          for (const auto& [text, line] :
               {std::pair{form, "-" + other + "-"},
                std::pair{"x" + form + "y", "ab x" + other + "y cd"}}) {
            EXPECT_EQ(viewerFinds(text, line), same)
                << "viewer: " << text << " in " << line;
            EXPECT_EQ(finderFinds(text, line), same)
                << "finder: " << text << " in " << line;
          }
        }
      }
    }
  }
}

}  // namespace
