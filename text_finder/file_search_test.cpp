#include "text_finder/file_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "text_finder/reference_reader_testing.h"
#include "tests/support/temp_tree.h"
#include "tests/support/vector_widths.h"

namespace {

Hits wholeFile(const std::string& path, const Matcher& matcher, LineEnds ends,
               std::size_t bufferSize) {
  CollectingSink sink;
  std::vector<uint8_t> buffer;
  searchFileLines(path, matcher, ends, buffer, sink, bufferSize);
  return sink.hits;
}

// Random files built from line ends, Ctrl-Z, NUL, letters that fold into
// each other and lines longer than the line cap and than the whole buffer.
TEST(SearchFileLines, FindsWhatLineByLineReadingFinds) {
  std::mt19937 random(4711);
  TempDir dir;
  const std::string pieces[] = {"a",
                                "A",
                                "b",
                                "ab",
                                "\x83",
                                "\r",
                                "\n",
                                "\r\n",
                                " ",
                                "\x1a",
                                std::string(1, '\0'),
                                "xyz"};
  const std::string texts[] = {"a",     "AB",  "BA",  "\nA",
                               "A\x1a", "XYZ", "AAB", "\rA"};
  for (int round = 0; round < 400; ++round) {
    std::string content;
    std::size_t pieceCount = random() % 400;
    for (std::size_t i = 0; i < pieceCount; ++i) {
      int roll = static_cast<int>(random() % 100);
      if (roll == 0)
        content += std::string(900 + random() % 3500, "bax"[random() % 3]);
      else if (roll < 3)
        content += pieces[9];  // Ctrl-Z stays rare
      else
        content += pieces[random() % 12];
    }
    std::string path = dir.write("f" + std::to_string(round), content);
    for (LineEnds ends : {LineEnds::any, LineEnds::cr}) {
      const std::string& text = texts[random() % std::size(texts)];
      Matcher matcher = makeMatcher(upcaseText(text));
      Hits expected = lineByLine(path, matcher, ends);
      withEachVectorWidth([&] {
        for (std::size_t bufferSize :
             {std::size_t{2048}, std::size_t{3001}, defaultSearchBufferSize})
          ASSERT_EQ(wholeFile(path, matcher, ends, bufferSize), expected)
              << "round " << round << " buffer " << bufferSize
              << (ends == LineEnds::cr ? " cr" : " any");
      });
      if (HasFatalFailure()) return;
    }
  }
}

// The same over UTF-8: characters and their case forms (some of other
// lengths), stray and cut-off sequences, and long lines that the cap and the
// buffer ends cut inside a character.
TEST(SearchFileLines, FindsWhatLineByLineReadingFindsInUtf8) {
  std::mt19937 random(815);
  TempDir dir;
  const std::string pieces[] = {
      "\xD0\xB6", "\xD0\x96", "\xD0\x97",     "\xD0",
      "a",        "\xC3\xA0", "\xC3\x80",     "\xA0",
      "\n",       "\r\n",     "\r",           "\xE1\xBA\x9E",
      "\xC3\x9F", "\xC8\xBF", "\xE2\xB1\xBE", "\xF0\x9F\x98\x80",
      " ",        "\xF0\x9F"};
  const std::string texts[] = {"\xD0\x96",
                               "\xC3\xA0"
                               "a",
                               "a\xC3\x80",
                               "\xC3\x9F",
                               "\xC8\xBF"
                               "a",
                               "a\xE2\xB1\xBE",
                               "\xF0\x9F\x98\x80",
                               "\xD0\xB6 \xD0",
                               "a",
                               "\xA0"};
  for (int round = 0; round < 300; ++round) {
    std::string content;
    std::size_t pieceCount = random() % 300;
    for (std::size_t i = 0; i < pieceCount; ++i) {
      if (random() % 100 == 0) {
        // A long line of one character: the cap and the buffer end fall
        // inside one of them as often as not.
        const std::string& piece = pieces[random() % 3];
        for (std::size_t n = 300 + random() % 2000; n > 0; --n)
          content += piece;
      } else {
        content += pieces[random() % std::size(pieces)];
      }
    }
    std::string path = dir.write("f" + std::to_string(round), content);
    for (LineEnds ends : {LineEnds::any, LineEnds::cr}) {
      Matcher matcher = makeMatcher(texts[random() % std::size(texts)]);
      Hits expected = lineByLine(path, matcher, ends);
      withEachVectorWidth([&] {
        for (std::size_t bufferSize : {std::size_t{2048}, std::size_t{3001}})
          ASSERT_EQ(wholeFile(path, matcher, ends, bufferSize), expected)
              << "round " << round << " buffer " << bufferSize;
      });
      if (HasFatalFailure()) return;
    }
  }
}

TEST(SearchFileLines, LineNumbersCountEveryLineEnd) {
  TempDir dir;
  std::string path =
      dir.write("f", "one\r\ntwo\rthree\nfour hit\r\n\r\nsix hit");
  Matcher matcher = makeMatcher("HIT");
  EXPECT_EQ(wholeFile(path, matcher, LineEnds::any, 2048),
            (Hits{{4, "four hit"}, {6, "six hit"}}));
  // Under the classic rule "three\nfour hit" is one line.
  EXPECT_EQ(wholeFile(path, matcher, LineEnds::cr, 2048),
            (Hits{{3, "three\nfour hit"}, {5, "six hit"}}));
}

TEST(SearchFileLines, StopsWhenTheSinkSaysSo) {
  struct StopAfterOne : CollectingSink {
    bool hit(uint64_t n, std::string_view line) override {
      CollectingSink::hit(n, line);
      return false;
    }
  } sink;
  TempDir dir;
  std::string path = dir.write("f", "hit\nhit\nhit\n");
  std::vector<uint8_t> buffer;
  EXPECT_EQ(
      searchFileLines(path, makeMatcher("HIT"), LineEnds::any, buffer, sink),
      FileSearchResult::stopped);
  EXPECT_EQ(sink.hits.size(), 1u);
}

TEST(SearchFileLines, NonRegularFilesAreNotOpened) {
  TempDir dir;
  std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CollectingSink sink;
  std::vector<uint8_t> buffer;
  EXPECT_EQ(
      searchFileLines(fifo, makeMatcher("A"), LineEnds::any, buffer, sink),
      FileSearchResult::notOpened);
  EXPECT_EQ(searchFileLines(dir.path(), makeMatcher("A"), LineEnds::any, buffer,
                            sink),
            FileSearchResult::notOpened);
}

// A file is opened by its path inside a directory held open: a name, a path
// of several levels longer than the system takes in one call, an absolute
// path (which needs no directory) and a missing file. The directory stays
// open for the next file whatever happened.
TEST(SearchFileAt, OpensInsideTheDirectoryItIsGiven) {
  TempDir dir;
  std::string absolute = dir.write("sub/abs.txt", "a hit\n");
  dir.write("sub/name.txt", "x\nhit\n");
  int sub = open((dir.path() + "/sub").c_str(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(sub, 0);
  // The deep levels are made, and removed, one inside the other.
  const std::string level(100, 'd');
  struct Levels {
    std::vector<int> fds;
    std::string level;
    ~Levels() {
      for (std::size_t i = fds.size(); i-- > 1;) {
        unlinkat(fds[i], "deep.txt", 0);
        unlinkat(fds[i - 1], level.c_str(), AT_REMOVEDIR);
        close(fds[i]);
      }
      close(fds[0]);
    }
  } levels{{sub}, level};
  std::string deep;
  while (deep.size() <= PATH_MAX) {
    ASSERT_EQ(mkdirat(levels.fds.back(), level.c_str(), 0700), 0);
    int next = openat(levels.fds.back(), level.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    levels.fds.push_back(next);
    deep += level + "/";
  }
  int file = openat(levels.fds.back(), "deep.txt",
                    O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "hit\nhit\n", 8), 8);
  close(file);
  struct Case {
    std::string path;
    FileSearchResult result;
    std::size_t hits;
  } cases[] = {
      {"name.txt", FileSearchResult::done, 1},
      {deep + "deep.txt", FileSearchResult::done, 2},
      {absolute, FileSearchResult::done, 1},
      {deep + "missing.txt", FileSearchResult::notOpened, 0},
      {"missing.txt", FileSearchResult::notOpened, 0},
  };
  std::vector<uint8_t> buffer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    CollectingSink sink;
    EXPECT_EQ(searchFileAt(sub, c.path.c_str(), makeMatcher("HIT"),
                           LineEnds::any, buffer, sink),
              c.result);
    EXPECT_EQ(sink.hits.size(), c.hits);
    EXPECT_NE(fcntl(sub, F_GETFD), -1) << "the directory was closed";
  }
}

// A file cut short while it is read (a log rotated under the search) ends
// where it now ends: the lines read so far are found, nothing past the new
// end, and the search neither fails nor waits.
TEST(SearchFileLines, FileThatShrinksWhileReadEndsWhereItNowEnds) {
  struct ShrinkingSink : CollectingSink {
    std::string path;
    bool hit(uint64_t n, std::string_view line) override {
      // At the first hit, in the first block of 2048 bytes, only the first
      // 3000 bytes of the file remain.
      if (hits.empty()) {
        EXPECT_EQ(truncate(path.c_str(), 3000), 0);
      }
      return CollectingSink::hit(n, line);
    }
  } sink;
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "hit\n";
  sink.path = dir.write("f", lines);
  std::vector<uint8_t> buffer;
  EXPECT_EQ(searchFileLines(sink.path, makeMatcher("HIT"), LineEnds::any,
                            buffer, sink, 2048),
            FileSearchResult::done);
  ASSERT_EQ(sink.hits.size(), 750u);  // 3000 bytes of "hit\n"
  EXPECT_EQ(sink.hits.back(), (std::pair<uint64_t, std::string>{750, "hit"}));
}

// A file with holes, as (offset, bytes) pieces and a size; between the
// pieces the file reads as NUL bytes.
struct SparseCase {
  const char* name;
  std::vector<std::pair<uint64_t, std::string>> pieces;
  uint64_t size;
  std::string text;
};

// Written once with holes and once with every NUL byte on disk.
std::pair<std::string, std::string> writeBothWays(const TempDir& dir,
                                                  const SparseCase& c) {
  std::string sparse = dir.write("sparse", "");
  std::string dense(c.size, '\0');
  int fd = open(sparse.c_str(), O_WRONLY);
  EXPECT_GE(fd, 0);
  for (const auto& [offset, bytes] : c.pieces) {
    EXPECT_EQ(
        pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
        static_cast<ssize_t>(bytes.size()));
    dense.replace(offset, bytes.size(), bytes);
  }
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);
  EXPECT_GE(lseek(fd, 0, SEEK_HOLE), 0);
  EXPECT_LT(lseek(fd, 0, SEEK_HOLE), static_cast<off_t>(c.size)) << "no hole";
  close(fd);
  return {sparse, dir.write("dense", dense)};
}

// Holes are skipped, not read, and the search finds exactly what reading
// every byte finds: hits on both sides of a hole, in the line the hole cuts
// (searched up to its first NUL), after several holes, and with holes at
// the start and at the end, under both line rules and buffer sizes that
// end inside and outside the holes.
TEST(SearchFileLines, HolesChangeNothingThatIsFound) {
  constexpr uint64_t k = 1024;
  std::string many;
  std::vector<std::pair<uint64_t, std::string>> spread;
  for (int i = 0; i < 12; ++i)
    spread.emplace_back(i * 64 * k + (i % 3) * 4 * k,
                        "\nhit " + std::to_string(i) + "\r\nhit\x1a\r");
  const SparseCase cases[] = {
      {"TextOnBothSides",
       {{0, "one hit\r\nabc hit"}, {1024 * k, "tail hit\nhit end\n"}},
       1024 * k + 64 * k,
       "HIT"},
      {"HoleFirst", {{256 * k, "hit after\r\nhit"}}, 512 * k, "HIT"},
      {"HoleLast", {{0, "hit\nlast hit"}}, 2048 * k, "HIT"},
      {"LineEndsRightAfterTheHole",
       {{0, "a\r"}, {128 * k, "\nb hit\rhit\n"}},
       192 * k,
       "HIT"},
      {"CtrlZAfterTheHole",
       {{0, "hit\n"}, {128 * k, "\x1ahit\nhit\n\x1a"}},
       256 * k,
       "HIT"},
      {"LongLineBeforeTheHole",
       {{0, std::string(3000, 'x') + "hit"}, {64 * k, "\r\nhit"}},
       128 * k,
       "HIT"},
      {"ManyHoles", spread, 800 * k, "HIT"},
  };
  for (const SparseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto [sparse, dense] = writeBothWays(dir, c);
    Matcher matcher = makeMatcher(c.text);
    for (LineEnds ends : {LineEnds::any, LineEnds::cr}) {
      Hits expected = lineByLine(dense, matcher, ends);
      EXPECT_FALSE(expected.empty());
      for (std::size_t bufferSize :
           {std::size_t{2048}, std::size_t{5000}, defaultSearchBufferSize}) {
        EXPECT_EQ(wholeFile(sparse, matcher, ends, bufferSize), expected)
            << bufferSize;
        EXPECT_EQ(wholeFile(dense, matcher, ends, bufferSize), expected)
            << bufferSize;
      }
    }
  }
}

}  // namespace
