// The tvx program itself with its output in a pipe, on small trees.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

namespace {

ProgramRun tvx(const std::vector<std::string>& args,
               const std::vector<std::string>& env = {},
               const std::string& workDir = "") {
  return runProgram("tvx", args, workDir, env);
}

std::vector<std::string> linesOf(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(out.substr(start, end - start));
  if (start < out.size()) lines.push_back(out.substr(start));
  return lines;
}

// The report between the "Searching" line and the summary.
std::vector<std::string> reportOf(const ProgramRun& run) {
  auto lines = linesOf(run.out);
  if (lines.size() < 3) return {"<short output>"};
  return std::vector<std::string>(lines.begin() + 2, lines.end() - 1);
}

std::string summaryOf(const ProgramRun& run) {
  auto lines = linesOf(run.out);
  return lines.empty() ? "" : lines.back();
}

TEST(TvxPipe, WholeReport) {
  TempDir dir;
  dir.write("a.txt", "first line\nthe Needle and needle\nlast\n");
  ProgramRun run = tvx({dir.path(), "needle"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "Trovex 1.0\n"
            "Searching " +
                dir.path() + "/*.* for NEEDLE\n" + dir.path() +
                "/a.txt\n"
                "    2  the Needle and needle\n"
                "Found \"NEEDLE\" 1 time in 1 file\n");
}

struct ContentCase {
  const char* name;
  std::string content;
  std::string text;
  std::string lineEnds;             // KV_LINE_ENDS
  std::vector<std::string> report;  // after the header line
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class TvxContent : public testing::TestWithParam<ContentCase> {};

TEST_P(TvxContent, ReportsTheLines) {
  const ContentCase& c = GetParam();
  TempDir dir;
  dir.write("f", c.content);
  ProgramRun run = tvx({dir.path(), c.text}, {"KV_LINE_ENDS=" + c.lineEnds});
  EXPECT_EQ(run.exitCode, 0);
  std::vector<std::string> expected = c.report;
  if (!expected.empty()) expected.insert(expected.begin(), dir.path() + "/f");
  EXPECT_EQ(reportOf(run), expected);
}

const std::string line300 = "x" + std::string(299, 'y');
const std::string line1100 = "hit" + std::string(1097, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, TvxContent,
    testing::Values(
        ContentCase{
            "HitLineOf300CharactersTakesTwoRows",
            line300 + "\n",
            "x",
            "any",
            {"    1  " + line300.substr(0, 255), "  " + line300.substr(255)}},
        ContentCase{
            "LineOver1024CutAndNextStartsAfterCr",
            line1100 + "\r\nhit two\r\n",
            "hit",
            "cr",
            {"    1  " + line1100.substr(0, 255),
             "  " + line1100.substr(255, 255), "  " + line1100.substr(510, 255),
             "  " + line1100.substr(765, 255), "  " + line1100.substr(1020, 4),
             "    2  hit two"}},
        ContentCase{"TextBeyondTheCapIsNotFound",
                    std::string(1030, 'a') + "TAIL\r\ntail\r\n",
                    "tail",
                    "cr",
                    {"    2  tail"}},
        ContentCase{"CtrlZAtTheEndIsDropped",
                    "abc hit\x1a\x1a",
                    "hit",
                    "cr",
                    {"    1  abc hit"}},
        ContentCase{"CtrlZStartingALineEndsTheFile",
                    "hit\r\n\x1a"
                    "hit\r\n",
                    "hit",
                    "cr",
                    {"    1  hit"}},
        ContentCase{"EAcuteFindsCapitalEAcute",
                    "caf\x90\r\nother\r\n",
                    "caf\x82",
                    "cr",
                    {"    1  caf\x90"}},
        ContentCase{"AFindsAccentedAs",
                    "\x85\n\x83\n\xA0\n\xA6\n\x84\nA\n",
                    "a",
                    "any",
                    {"    1  \x85", "    2  \x83", "    3  \xA0", "    4  \xA6",
                     "    6  A"}},
        ContentCase{"LoneLfEndsLinesByDefault",
                    "one\ntwo hit\n",
                    "hit",
                    "any",
                    {"    2  two hit"}},
        ContentCase{"LoneLfIsTextUnderCr",
                    "one\ntwo hit\n",
                    "hit",
                    "cr",
                    {"    1  one", "two hit", ""}},
        ContentCase{"NulEndsTheSearchedPart",
                    std::string("ab\0hit\nhit\0ab\n", 14),
                    "hit",
                    "any",
                    {"    2  hit"}},
        ContentCase{"TextLongerThanEveryLine", "ab\nabc\n", "abcd", "any", {}},
        ContentCase{"QuotedTextWithBlank",
                    "two  words\ntwo words\n",
                    "two words",
                    "any",
                    {"    2  two words"}},
        // UTF-8: a continuation byte is no code page 437 letter.
        ContentCase{"CyrillicFindsOnlyItsOwnLetter",
                    "cyr \xD0\x96\ncyr \xD0\x97\ncyr \xD0\xA3\ncyr "
                    "\xD0\xB6\n",
                    "cyr \xD0\x96",
                    "any",
                    {"    1  cyr \xD0\x96", "    4  cyr \xD0\xB6"}},
        ContentCase{"AGraveFindsOnlyItsCapital",
                    "\xC3\x83\n\xC3\x85\n\xC3\xA6\n\xC3\x80\n\xC3\xA0\n",
                    "\xC3\xA0",
                    "any",
                    {"    4  \xC3\x80", "    5  \xC3\xA0"}},
        ContentCase{"AUmlautIsNoICircumflex",
                    "\xC3\x8E\n\xC3\xA4\n",
                    "\xC3\x84",
                    "any",
                    {"    2  \xC3\xA4"}},
        ContentCase{"CapitalEAcuteFindsSmallInUtf8",
                    "caf\xC3\xA9\r\n",
                    "CAF\xC3\x89",
                    "cr",
                    {"    1  caf\xC3\xA9"}},
        ContentCase{"AsciiLetterIsNoByteOfACharacter",
                    "\xC3\xA0\n\xC3\x83\n\xA0\n",
                    "a",
                    "any",
                    {"    3  \xA0"}},
        // The cap at 1024 bytes cuts Ж after its lead byte: what is left is
        // a code page 437 byte, no character.
        ContentCase{"CapInsideACharacterLeavesAByte",
                    std::string(1022, 'x') + "\xD0\x96\n" +
                        std::string(1023, 'y') + "\xD0\x96\n",
                    "\xD0\xB6",
                    "any",
                    {"    1  " + std::string(255, 'x'),
                     "  " + std::string(255, 'x'), "  " + std::string(255, 'x'),
                     "  " + std::string(255, 'x'), "  xx\xD0\x96"}},
        ContentCase{"CapInsideACharacterLeavesAByteFound",
                    std::string(1023, 'y') + "\xD0\x96\n",
                    "y\xD0",
                    "any",
                    {"    1  " + std::string(255, 'y'),
                     "  " + std::string(255, 'y'), "  " + std::string(255, 'y'),
                     "  " + std::string(255, 'y'), "  yyy\xD0"}}),
    [](const testing::TestParamInfo<ContentCase>& info) {
      return info.param.name;
    });

// The text is shown upper-cased: a UTF-8 text as characters, every other
// byte by code page 437 as always.
TEST(TvxPipe, EchoesTheTextUpperCased) {
  TempDir dir;
  dir.write("f", "\xD0\xB6\n");
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"\xD0\x96", "\xD0\x96"},  // Ж stays Ж
      {"\xD0\xB6", "\xD0\x96"},  // ж as Ж
      {"\xC3\x84", "\xC3\x84"},  // Ä, not Î
      // grüße as GRÜẞE
      {"gr\xC3\xBC\xC3\x9F"
       "e",
       "GR\xC3\x9C\xE1\xBA\x9E"
       "E"},
      {"caf\x82", "CAF\x90"},  // code page 437 é
      {"\xC3"
       "a",
       "\xC3"
       "A"},  // a stray lead byte
  };
  for (const Case& c : cases) {
    ProgramRun run = tvx({dir.path(), c.text});
    auto lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 3u) << c.text;
    EXPECT_EQ(lines[1], "Searching " + dir.path() + "/*.* for " + c.shown);
    EXPECT_EQ(lines.back().substr(0, 8 + c.shown.size()),
              "Found \"" + c.shown + "\"")
        << c.text;
  }
}

TEST(TvxPipe, ExcludedTypesAndTheAllSwitch) {
  TempDir dir;
  for (const char* f :
       {"READ.ME", "DATA.PAK", "PROG.EXE", "lib.dll", "Arc.Zip"})
    dir.write(f, "needle\n");
  ProgramRun plain = tvx({dir.path(), "needle"});
  EXPECT_EQ(summaryOf(plain), "Found \"NEEDLE\" 2 times in 2 files");
  EXPECT_EQ(plain.out.find("PROG.EXE"), std::string::npos);
  ProgramRun all = tvx({dir.path(), "needle", "/A"});
  EXPECT_EQ(summaryOf(all), "Found \"NEEDLE\" 5 times in 5 files");
}

TEST(TvxPipe, SwitchRules) {
  TempDir dir;
  dir.write("top.exe", "abc\n");
  dir.write("sub/inner.txt", "abc\n");
  struct Case {
    std::vector<std::string> args;
    const char* summary;
  } cases[] = {
      {{dir.path(), "abc", "/SA"},
       "Found \"ABC\" 1 time in 1 file"},  // /S only
      {{dir.path(), "abc", "/s/a"}, "Found \"ABC\" 2 times in 2 files"},
      {{dir.path(), "abc", "def", "/S"}, "Found \"ABC\" 0 times in 0 files"},
      {{dir.path(), "abc", "/X", "/S"}, "Found \"ABC\" 1 time in 1 file"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(summaryOf(tvx(c.args)), c.summary) << c.args[2];
}

TEST(TvxPipe, CommandLineErrorsEndWith255) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int code;
  } cases[] = {
      {{"\"abc", "def"}, "Trovex 1.0\nUnable to interpret syntax\n", 255},
      {{"*.txt"}, "Trovex 1.0\nNo text string specified\n", 255},
      {{dir.path()}, "Trovex 1.0\nNo text string specified\n", 255},
      {{"--version"}, "Trovex 1.0\n", 0},
  };
  for (const Case& c : cases) {
    ProgramRun run = tvx(c.args);
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_EQ(run.exitCode, c.code) << c.args[0];
  }
}

TEST(TvxPipe, UsageWithoutArgumentsAndHelp) {
  ProgramRun usage = tvx({});
  EXPECT_EQ(usage.exitCode, 255);
  auto lines = linesOf(usage.out);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Trovex 1.0");
  EXPECT_EQ(lines[1],
            " PURPOSE \u250C External text finder for use with Korvane");
  EXPECT_EQ(lines[4], "         \u2502 TVX thisword /A");
  EXPECT_EQ(lines[9], "    NOTE \u250C The search is case-insensitive");
  ProgramRun help = tvx({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.substr(0, usage.out.size()), usage.out);
}

// -h and -? are the help a user tries first, never a search for "-H". The
// help says what trips a new user: masks the shell expands, switches before
// the text, a first argument with "/" taken as a path, and the line limits.
TEST(TvxPipe, HelpByEveryNameSaysWhatTripsNewUsers) {
  TempDir dir;
  dir.write("f.txt", "-h -?\n");
  ProgramRun help = tvx({"--help"}, {}, dir.path());
  EXPECT_EQ(help.exitCode, 0);
  for (const char* name : {"-h", "-?"}) {
    ProgramRun run = tvx({name}, {}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << name;
    EXPECT_EQ(run.out, help.out) << name;
  }
  for (const char* said :
       {"Quote a mask: TVX '*.txt' word, else the shell expands it",
        "Switches come after the text", "A first argument with \"/\" is a path",
        "1024 bytes", "NUL byte", "-h or -?"})
    EXPECT_NE(help.out.find(said), std::string::npos) << said;
  for (const std::string& line : linesOf(help.out)) {
    std::size_t columns = 0;  // UTF-8 characters
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    EXPECT_LT(columns, 80u) << line;
  }
}

// Runs tvx with standard output on /dev/full, or closed, and standard error
// in a pipe; gives what reached standard error and the exit code.
ProgramRun tvxWithBrokenOutput(const std::vector<std::string>& args,
                               bool closed) {
  ProgramRun run;
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return run;
  std::string path = std::string(std::getenv("KV_BIN_DIR")) + "/tvx";
  std::vector<char*> argv{path.data()};
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(err[1], 2);
    if (closed) {
      close(1);
    } else {
      int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(err[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(got));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A report that could not be written is a failure, never a success: the
// reason goes to standard error and the exit code is 255, for a search, the
// help and the usage text alike.
TEST(TvxPipe, WriteErrorIsReportedWithExitCode255) {
  TempDir dir;
  dir.write("f.txt", "hit\n");
  for (bool closed : {false, true}) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {dir.path(), "hit"}, {dir.path(), "absent"}, {"--help"}, {}}) {
      SCOPED_TRACE(testing::Message()
                   << (closed ? "closed" : "/dev/full") << " "
                   << (args.empty() ? "(no arguments)" : args.back()));
      ProgramRun run = tvxWithBrokenOutput(args, closed);
      EXPECT_EQ(run.exitCode, 255);
      EXPECT_EQ(run.out.substr(0, 18), "tvx: write error: ") << run.out;
      EXPECT_EQ(run.out.find("\n"), run.out.size() - 1) << run.out;
    }
  }
  // The message names the reason.
  EXPECT_NE(tvxWithBrokenOutput({dir.path(), "hit"}, false)
                .out.find("No space left on device"),
            std::string::npos);
}

// A first argument with "/" that names a file searches that file; the
// "Searching" line shows the path as given. Without "/", a file's name is
// still the text.
TEST(TvxPipe, PathOfAFileSearchesThatFile) {
  TempDir dir;
  dir.write("big.txt", "a word\nnothing\nWORD again\n");
  dir.write("other.txt", "word\n");
  std::string header = dir.path() +
                       "/big.txt\n"
                       "    1  a word\n"
                       "    3  WORD again\n"
                       "Found \"WORD\" 2 times in 1 file\n";
  ProgramRun absolute = tvx({dir.path() + "/big.txt", "word", "/S"});
  EXPECT_EQ(absolute.exitCode, 0);
  EXPECT_EQ(absolute.out, "Trovex 1.0\nSearching " + dir.path() +
                              "/big.txt for WORD\n" + header);
  ProgramRun relative = tvx({"./big.txt", "word"}, {}, dir.path());
  EXPECT_EQ(relative.out, "Trovex 1.0\nSearching ./big.txt for WORD\n" +
                              dir.path() + "/./" +
                              header.substr(dir.path().size() + 1));
  ProgramRun bare = tvx({"big.txt", "word"}, {}, dir.path());
  EXPECT_EQ(linesOf(bare.out).at(1),
            "Searching " + dir.path() + "/*.* for BIG.TXT");
}

// A hole of four terabytes between hits is skipped, not read, and the
// report is the one a file with a short run of NUL bytes there gives. (Were
// the hole read, the run would not end within the time-out.)
TEST(TvxPipe, HoleInASparseFileIsSkippedWithTheSameReport) {
  TempDir sparseDir, denseDir;
  const std::string head = "first hit\nhit before";
  const std::string tail = " hidden hit\nlast hit\n";
  std::string sparse = sparseDir.write("f", head);
  int fd = open(sparse.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t{4} << 40),
            static_cast<ssize_t>(tail.size()));
  close(fd);
  denseDir.write("f", head + std::string(8192, '\0') + tail);
  ProgramRun dense = tvx({denseDir.path(), "hit"});
  ProgramRun run = tvx({sparseDir.path(), "hit"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(summaryOf(run), "Found \"HIT\" 3 times in 1 file");
  auto expected = reportOf(dense), report = reportOf(run);
  ASSERT_FALSE(expected.empty());
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(std::vector<std::string>(report.begin() + 1, report.end()),
            std::vector<std::string>(expected.begin() + 1, expected.end()));
}

// Removes the directory tree name inside dir, relative to descriptors, so
// that no path is ever longer than one name.
void removeTreeAt(int dir, const char* name) {
  int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    std::vector<std::string> subdirs;
    if (DIR* handle = fdopendir(dup(fd))) {
      while (struct dirent* e = readdir(handle)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (unlinkat(fd, e->d_name, 0) != 0) subdirs.push_back(entry);
      }
      closedir(handle);
    }
    for (const std::string& sub : subdirs) removeTreeAt(fd, sub.c_str());
    close(fd);
  }
  unlinkat(dir, name, AT_REMOVEDIR);
}

// A file whose path is longer than PATH_MAX (250 levels of a 19-character
// folder name) is found like any other, with its whole path in the header.
TEST(TvxPipe, FileDeeperThanPathMaxIsSearched) {
  TempDir dir;
  struct Cleanup {
    std::string root;
    ~Cleanup() { removeTreeAt(AT_FDCWD, root.c_str()); }
  } cleanup{dir.path() + "/deep"};
  const std::string folder = "abcdefghijklmnopqrs";
  std::string path = dir.path() + "/deep";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 250; ++level) {
    ASSERT_EQ(mkdirat(fd, folder.c_str(), 0700), 0);
    int next = openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    path += "/" + folder;
  }
  int file = openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  close(fd);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "a hit\n", 6), 6);
  close(file);
  ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));

  ProgramRun run = tvx({dir.path(), "hit", "/S"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(reportOf(run),
            (std::vector<std::string>{path + "/deep.txt", "    1  a hit"}));
  EXPECT_EQ(summaryOf(run), "Found \"HIT\" 1 time in 1 file");
}

TEST(TvxPipe, MissingDirectoryArgumentIsTheText) {
  TempDir dir;
  dir.write("f.txt", "nosuchdir here\n");
  ProgramRun run = tvx({"nosuchdir", "word"}, {}, dir.path());
  EXPECT_EQ(linesOf(run.out).at(1),
            "Searching " + dir.path() + "/*.* for NOSUCHDIR");
  EXPECT_EQ(summaryOf(run), "Found \"NOSUCHDIR\" 1 time in 1 file");
}

TEST(TvxPipe, RelativeDirectoryAndMaskWithoutRegardToCase) {
  TempDir dir;
  dir.write("sub/Notes.TXT", "hello\n");
  dir.write("sub/other.c", "hello\n");
  ProgramRun run = tvx({"sub/*.txt", "hello"}, {}, dir.path());
  EXPECT_EQ(reportOf(run), (std::vector<std::string>{
                               dir.path() + "/sub/Notes.TXT", "    1  hello"}));
  EXPECT_EQ(linesOf(run.out).at(1), "Searching sub/*.txt for HELLO");
}

// Odd trees must never crash or hang the walk.
TEST(TvxPipe, OddTreesEndNormally) {
  TempDir dir;
  dir.write("with blank.txt", "needle\n");
  dir.write("quote\"s.txt", "needle\n");
  dir.write("bad\xff\xfe.txt", "needle\n");
  dir.write("binary.bin",
            std::string("\0\x01needle\0\xff", 10) + std::string(5000, '\0'));
  dir.write("nolineends.txt", std::string(3 << 20, 'q') + "needle");
  dir.write("sub/deep/x.txt", "needle\n");
  ASSERT_EQ(symlink("..", (dir.path() + "/sub/deep/up").c_str()), 0);
  ASSERT_EQ(symlink("loop", (dir.path() + "/loop").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path() + "/fifo.txt").c_str(), 0600), 0);
  ProgramRun run = tvx({dir.path(), "needle", "/S"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(summaryOf(run), "Found \"NEEDLE\" 4 times in 4 files");
  // Names are written as the bytes they are.
  EXPECT_NE(run.out.find(dir.path() + "/bad\xff\xfe.txt\n"), std::string::npos);
  EXPECT_NE(run.out.find(dir.path() + "/with blank.txt\n"), std::string::npos);
}

// The report written into a file of the searched tree must not search
// itself (every line it writes holds the text, so it would never end).
TEST(TvxPipe, OwnOutputFileIsNotSearched) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "needle\n";
  dir.write("a.txt",
            lines);  // enough report to reach the file before its search
  std::string out = dir.mkdir("sub") + "/report.txt";
  std::string command = "timeout 30 '" +
                        std::string(std::getenv("KV_BIN_DIR")) + "/tvx' '" +
                        dir.path() + "' needle /S > '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::string report((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
  EXPECT_NE(report.find("Found \"NEEDLE\" 20000 times in 1 file\n"),
            std::string::npos)
      << report.substr(report.size() > 200 ? report.size() - 200 : 0);
}

// One file of 16 MB without the text, under 4096 names (hard links): 64 GB
// to search, enough to keep the search busy for many seconds, on 16 MB of
// disk. (Holes do not: they are skipped.)
void writeEndlessFiles(const TempDir& dir, const std::string& sub) {
  std::string line = "abc 0123456789 xyz\n", content;
  while (content.size() < (16u << 20)) content += line;
  std::string first = dir.write(sub + "/b0.txt", content);
  for (int i = 1; i < 4096; ++i)
    ASSERT_EQ(link(first.c_str(),
                   (dir.path() + "/" + sub + "/b" + std::to_string(i) + ".txt")
                       .c_str()),
              0);
}

// SIGINT (Ctrl+C at the terminal) ends the run with the counts so far.
TEST(TvxPipe, InterruptEndsWithCancelledSummary) {
  TempDir dir;
  dir.write("a.txt", "needle\n");
  writeEndlessFiles(dir, "sub");  // searched after a.txt
  ProgramRun run = runProgram("tvx", {dir.path(), "needle", "/S"}, "",
                              {"KV_LINE_ENDS=any"}, 60, 500);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(summaryOf(run).substr(0, 17), "Found \"NEEDLE\" 1 ");
  EXPECT_NE(summaryOf(run).find(" (user cancelled)"), std::string::npos);
}

// Standard output can be inherited in non-blocking mode (the other end of a
// pipe shared with a program that set it so). A full pipe then answers
// "try again", which must not lose the report.
TEST(TvxPipe, NonBlockingOutputPipeLosesNothing) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "hit " + std::to_string(i) + "\n";
  dir.write("f.txt", content);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  pid_t pid = startProgram("tvx", {dir.path(), "hit"}, fds[1]);
  ASSERT_GT(pid, 0);
  close(fds[1]);
  // Nothing is read until the program has ended or a second has passed, so
  // the pipe is full long before the report is written.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 100 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  std::string out;
  char buffer[65536];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  if (ended == 0) waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto lines = linesOf(out);
  EXPECT_EQ(lines.size(), 20004u);
  EXPECT_EQ(summaryOf(ProgramRun{out, 0}),
            "Found \"HIT\" 20000 times in 1 file");
}

}  // namespace
