// The harness checked against the shell and standard tools, whose terminal
// behaviour is known.
#include "tests/e2e/harness.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

// Runs script with /bin/sh -c, keeping every other option the caller set in launch. Failure is
// only EXPECTed here because gtest's ASSERT macros need a void function; the null pointer comes
// back, so each caller asserts on it before going further.
std::unique_ptr<Terminal> startShell(const std::string& script,
                                     Launch launch = {}) {
  launch.program = "/bin/sh";
  launch.args = {"-c", script};
  std::string error;
  auto term = Terminal::start(launch, &error);
  EXPECT_TRUE(term) << error;
  return term;
}

// The hex digits of every byte the program reads, up to count bytes,
// between HEX: and :END on the screen.
constexpr const char* kEchoBytesInHex =
    "stty raw -echo; printf 'ready\\r\\n'; head -c %d | od -An -tx1 -v | "
    "tr -d ' \\n' | sed 's/^/HEX:/; s/$/:END/'";

std::string hexBetweenMarkers(const Terminal& term) {
  std::string screen = term.screenText();
  // A line longer than the screen wraps onto the next row, and a wrapped row is full to its last
  // column, so dropping the '\n' of each row joins the hex digits back together.
  std::erase(screen, '\n');
  const size_t from = screen.find("HEX:");
  const size_t to = screen.find(":END");
  // "?" can never equal a hex string, so a missing marker fails the comparison and shows up as a
  // visible value in the message.
  if (from == std::string::npos || to == std::string::npos) return "?";
  return screen.substr(from + 4, to - from - 4);
}

// Two lowercase digits per byte, the same form od -tx1 prints once tr has removed its spaces.
// Comparing hex rather than raw bytes also makes a failure message readable when it holds escape
// characters.
std::string toHex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(PcColour, SwapsBlueAndRedBitsBothHalves) {
  // The expected PC index for each ANSI index: 1 and 4 trade places, as do 3 and 6, and the same
  // holds in the bright half, 8 higher.
  const int pcOfAnsi[16] = {0, 4,  2,  6,  1, 5,  3,  7,
                            8, 12, 10, 14, 9, 13, 11, 15};
  for (int ansi = 0; ansi < 16; ++ansi) {
    EXPECT_EQ(pcFromAnsi(ansi), pcOfAnsi[ansi]) << "ANSI " << ansi;
    // Feeding the result back in must give the ANSI index again, which proves the mapping is its
    // own inverse.
    EXPECT_EQ(pcFromAnsi(pcOfAnsi[ansi]), ansi) << "back from PC " << ansi;
  }
  EXPECT_EQ(pcFromAnsi(16), -1);
  EXPECT_EQ(pcFromAnsi(defaultColour), -1);
  EXPECT_EQ(pcFromAnsi(rgbColour), -1);
}

TEST(XtermKey, SequencesOfAStandardXterm) {
  struct Case {
    Key key;
    unsigned modifiers;
    bool appCursorKeys;
    std::string bytes;
  };
  // The modifier parameter in these sequences is 1 plus the modifier bits: shift gives 2, alt 3,
  // ctrl 5 and shift|ctrl 6. With any modifier, F1 to F4 change from ESC O x to ESC [ 1;m x, and
  // cursor keys use the CSI form even in application mode, as ctrl-left shows.
  const Case cases[] = {
      {Key::f1, 0, false, "\x1bOP"},
      {Key::f3, 0, false, "\x1bOR"},
      {Key::f4, 0, false, "\x1bOS"},
      {Key::f5, 0, false, "\x1b[15~"},
      {Key::f6, 0, false, "\x1b[17~"},
      {Key::f10, 0, false, "\x1b[21~"},
      {Key::f12, 0, false, "\x1b[24~"},
      {Key::f10, shift, false, "\x1b[21;2~"},
      {Key::f3, shift, false, "\x1b[1;2R"},
      {Key::f1, ctrl, false, "\x1b[1;5P"},
      {Key::f2, alt, false, "\x1b[1;3Q"},
      {Key::pageUp, ctrl, false, "\x1b[5;5~"},
      {Key::pageDown, ctrl, false, "\x1b[6;5~"},
      {Key::pageUp, 0, false, "\x1b[5~"},
      {Key::insert, 0, false, "\x1b[2~"},
      {Key::del, 0, false, "\x1b[3~"},
      {Key::up, 0, false, "\x1b[A"},
      {Key::down, 0, true, "\x1bOB"},
      {Key::left, ctrl, true, "\x1b[1;5D"},
      {Key::right, shift | ctrl, false, "\x1b[1;6C"},
      {Key::home, 0, false, "\x1b[H"},
      {Key::end, 0, true, "\x1bOF"},
      {Key::home, ctrl, false, "\x1b[1;5H"},
      {Key::tab, 0, false, "\t"},
      {Key::tab, shift, false, "\x1b[Z"},
      {Key::enter, 0, false, "\r"},
      {Key::escape, 0, false, "\x1b"},
      {Key::backspace, 0, false, "\x7f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toHex(xtermKey(c.key, c.modifiers, c.appCursorKeys)),
              toHex(c.bytes))
        << "key " << static_cast<int>(c.key) << " modifiers " << c.modifiers;
  }
  EXPECT_EQ(altKey('x'), "\x1bx");
  EXPECT_EQ(ctrlKey('c'), "\x03");
  // Upper and lower case give the same control byte, because 'C' (0x43) and 'c' (0x63) both keep
  // only 0x03 under the 0x1f mask.
  EXPECT_EQ(ctrlKey('C'), "\x03");
}

TEST(Terminal, ProgramReadsExactlyTheBytesSent) {
  std::vector<std::string> keys = {
      xtermKey(Key::f3),
      altKey('x'),
      xtermKey(Key::pageUp, ctrl),
      xtermKey(Key::f10, shift),
      xtermKey(Key::tab, shift),
      ctrlKey('c'),
      "\xc3\xa9",  // é typed as UTF-8
  };
  std::string all;
  for (const std::string& k : keys) all += k;
  // The byte counts add up to 3+2+6+7+3+1+2 = 24, so head -c 24 ends as soon as the last byte
  // arrives, and the shell exits.
  char script[256];
  std::snprintf(script, sizeof script, kEchoBytesInHex,
                static_cast<int>(all.size()));
  Launch wide;
  wide.columns = 200;
  auto term = startShell(script, wide);
  ASSERT_TRUE(term);
  // Waiting for "ready" makes sure stty raw -echo has taken effect. Keys sent before that point
  // would meet the cooked line discipline, where Ctrl-C becomes a signal and the bytes are echoed.
  ASSERT_TRUE(term->waitForText("ready")) << term->screenText();
  for (const std::string& k : keys) ASSERT_TRUE(term->sendBytes(k));
  ASSERT_TRUE(term->waitForText(":END")) << term->screenText();
  EXPECT_EQ(hexBetweenMarkers(*term), toHex(all));
  EXPECT_EQ(term->waitForExit(), 0);
}

TEST(Terminal, ArrowsFollowTheCursorKeyModeTheProgramSets) {
  char script[256];
  const std::string expected = "\x1bOA\x1b[1;5A";
  std::snprintf(script, sizeof script, kEchoBytesInHex,
                static_cast<int>(expected.size()));
  // ESC [ ? 1 h turns on DECCKM. sendKey reads appCursorKeys() from the emulator, so a plain up
  // arrow becomes ESC O A, while ctrl-up keeps its CSI form. That makes 3 + 6 = 9 bytes for head.
  auto term = startShell(std::string("printf '\\033[?1h'; ") + script);
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("ready"));
  EXPECT_TRUE(term->appCursorKeys());
  ASSERT_TRUE(term->sendKey(Key::up));
  ASSERT_TRUE(term->sendKey(Key::up, ctrl));
  ASSERT_TRUE(term->waitForText(":END"));
  EXPECT_EQ(hexBetweenMarkers(*term), toHex(expected));
}

TEST(Terminal, CellsCarryCharactersColoursAndAttributes) {
  // In order: blue on red; then bold, blink, bright fg 93 (index 11) and bright bg 104 (index 12);
  // then a 256-colour foreground together with an RGB background; then reverse with underline. The
  // octal escapes are the UTF-8 bytes of U+2592 and U+2554. sleep keeps the shell running while
  // the cells are read.
  auto term = startShell(
      "printf '\\033[34;41mAB\\033[0m\\033[1;5;93;104mC\\033[0m "
      "\\033[38;5;200;48;2;1;2;3mD\\033[0m\\033[7;4mE\\033[0m"
      "\\342\\226\\222\\342\\225\\224x\\n'; sleep 30");
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("x")) << term->screenText();

  struct Expected {
    int column;
    char32_t ch;
    int fg, bg;
    bool bold, blink, reverse, underline;
  };
  const Expected cells[] = {
      {0, U'A', 4, 1, false, false, false, false},
      {1, U'B', 4, 1, false, false, false, false},
      {2, U'C', 11, 12, true, true, false, false},
      {3, U' ', defaultColour, defaultColour, false, false, false, false},
      {4, U'D', 200, rgbColour, false, false, false, false},
      {5, U'E', defaultColour, defaultColour, false, false, true, true},
      {6, U'\u2592', defaultColour, defaultColour, false, false, false, false},
      {7, U'\u2554', defaultColour, defaultColour, false, false, false, false},
  };
  for (const Expected& e : cells) {
    SCOPED_TRACE(e.column);
    CellInfo c = term->cell(0, e.column);
    EXPECT_EQ(c.ch, e.ch);
    EXPECT_EQ(c.fg, e.fg);
    EXPECT_EQ(c.bg, e.bg);
    EXPECT_EQ(c.bold, e.bold);
    EXPECT_EQ(c.blink, e.blink);
    EXPECT_EQ(c.reverse, e.reverse);
    EXPECT_EQ(c.underline, e.underline);
  }
  // Blue on red as ANSI is PC blue (1) on PC red (4).
  EXPECT_EQ(term->cell(0, 0).fgPc(), 1);
  EXPECT_EQ(term->cell(0, 0).bgPc(), 4);
  // ANSI 11 maps to PC 14 and ANSI 12 to PC 9: the blue/red swap is applied within the bright half
  // too.
  EXPECT_EQ(term->cell(0, 2).fgPc(), 14);
  EXPECT_EQ(term->cell(0, 2).bgPc(), 9);

  EXPECT_EQ(term->rowText(0).substr(0, 13), "ABC DE\u2592\u2554x");
  // The first nine cells take 13 bytes, because the two box characters are three bytes each (7 +
  // 6). The other 71 cells are single-byte blanks, which gives 13 + 80 - 9 bytes in all.
  EXPECT_EQ(term->rowText(0).size(), 13u + 80 - 9);
  EXPECT_EQ(term->find("\u2554x"), (Position{0, 7}));
  EXPECT_EQ(term->find("x"), (Position{0, 8}));
  EXPECT_FALSE(term->find("missing"));
  EXPECT_EQ(term->textAt(0, 5, 3), "E\u2592\u2554");
  // Asking for 5 cells from column 78 is clipped to the 2 cells that are left on an 80-column row.
  EXPECT_EQ(term->textAt(0, 78, 5), "  ");
}

TEST(Terminal, CursorVisibilityAndAlternateScreen) {
  // ESC [ 10;20 H counts from 1, so "alt" begins at row 9, column 19 in 0-based terms and leaves
  // the cursor at column 22. read x holds the alternate screen until Enter is sent. "main" stays
  // on the primary screen, so it can only be found after ESC [ ? 1049 l.
  auto term = startShell(
      "printf 'main'; printf '\\033[?1049h\\033[?25l\\033[10;20Halt'; read x; "
      "printf '\\033[?25h\\033[?1049l'; sleep 30");
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("alt"));
  EXPECT_TRUE(term->altScreen());
  EXPECT_FALSE(term->cursor().visible);
  EXPECT_EQ(term->find("alt"), (Position{9, 19}));
  EXPECT_EQ(term->cursor().row, 9);
  EXPECT_EQ(term->cursor().column, 22);
  EXPECT_FALSE(term->find("main"));

  ASSERT_TRUE(term->sendKey(Key::enter));
  ASSERT_TRUE(term->waitFor([&] { return !term->altScreen(); }));
  EXPECT_TRUE(term->cursor().visible);
  EXPECT_TRUE(term->waitForText("main"));
  EXPECT_FALSE(term->find("alt"));
}

TEST(Terminal, CountsBells) {
  auto term = startShell("printf 'a\\007b\\007c'; sleep 30");
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("abc"));
  EXPECT_EQ(term->bells(), 2);
}

TEST(Terminal, EnvironmentAndWorkingDirectory) {
  Launch launch;
  // The bare "HOME" removes the variable. ${HOME-unset} expands to "unset" only when HOME is
  // unset, not when it is empty. LINES prints "none" because the harness itself removes it.
  launch.env = {"KV_PROBE=probe value", "HOME"};
  launch.workDir = "/usr";
  auto term = startShell(
      "echo \"[$TERM][$KV_PROBE][${HOME-unset}][${LINES-none}][$(pwd)]\"",
      launch);
  ASSERT_TRUE(term);
  EXPECT_TRUE(
      term->waitForText("[xterm-256color][probe value][unset][none][/usr]"))
      << term->screenText();
  EXPECT_EQ(term->waitForExit(), 0);
}

TEST(Terminal, EnvironmentEntryReplacesTerm) {
  Launch launch;
  // Entries in env are applied after the default TERM, so this one replaces it.
  launch.env = {"TERM=vt100"};
  auto term = startShell("echo \"[$TERM]\"", launch);
  ASSERT_TRUE(term);
  EXPECT_TRUE(term->waitForText("[vt100]"));
}

class TerminalSize : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TerminalSize, ProgramAndEmulatorAgreeOnTheSize) {
  Launch launch;
  launch.rows = GetParam().first;
  launch.columns = GetParam().second;
  // stty size reads the window size from the pty, in the order rows then columns. The later checks
  // confirm that libvterm was given the same size.
  auto term = startShell("stty size", launch);
  ASSERT_TRUE(term);
  const std::string expected =
      std::to_string(launch.rows) + " " + std::to_string(launch.columns);
  EXPECT_TRUE(term->waitForText(expected)) << term->screenText();
  EXPECT_EQ(term->rows(), launch.rows);
  EXPECT_EQ(term->columns(), launch.columns);
  // Blank cells are one byte each, so a row holds exactly as many bytes as there are columns.
  EXPECT_EQ(static_cast<int>(term->rowText(launch.rows - 1).size()),
            launch.columns);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSize,
                         testing::Values(std::pair{25, 80}, std::pair{50, 80},
                                         std::pair{30, 132}));

TEST(Terminal, ResizeReachesTheProgram) {
  // The shell runs a trap only after its foreground command has finished. Short sleeps in a loop
  // therefore let the WINCH handler run within about 0.1 s, where a single long sleep would hold
  // it back until the sleep ended.
  auto term = startShell(
      "trap 'stty size' WINCH; echo ready; "
      "i=0; while [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done");
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("ready"));
  term->resize(50, 100);
  EXPECT_TRUE(term->waitForText("50 100")) << term->screenText();
  EXPECT_EQ(term->rows(), 50);
  EXPECT_EQ(term->columns(), 100);
}

TEST(Terminal, StartsInCookedModeWithEcho) {
  auto term = startShell("stty -a");
  ASSERT_TRUE(term);
  ASSERT_EQ(term->waitForExit(), 0);
  std::istringstream screen(term->screenText());
  std::set<std::string> words;
  // stty -a writes a cleared flag with a leading '-', so matching whole words tells "echo" apart
  // from "-echo".
  for (std::string word; screen >> word;) words.insert(word);
  for (const char* flag :
       {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"}) {
    EXPECT_TRUE(words.contains(flag)) << flag << "\n" << term->screenText();
  }
  EXPECT_EQ(term->modeDifferences(), "");
}

TEST(Terminal, CookedModeEchoesTypedLinesAndCtrlDEndsInput) {
  auto term = startShell("exec cat");
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->sendText("hello \xc3\xa9"));
  ASSERT_TRUE(term->sendKey(Key::enter));
  // The line discipline echoes the line, then cat writes it again.
  EXPECT_TRUE(term->waitFor([&] {
    // Row 0 holds the echo from the line discipline and row 1 the copy cat wrote back. The
    // trailing space checks that the é is complete and that the cell after it is blank padding.
    return term->rowText(1).starts_with("hello \xc3\xa9 ");
  })) << term->screenText();
  EXPECT_TRUE(term->rowText(0).starts_with("hello \xc3\xa9 "));
  // Ctrl-D at the start of an empty line gives cat end of file, so it exits with 0.
  ASSERT_TRUE(term->sendCtrl('d'));
  EXPECT_EQ(term->waitForExit(), 0);
  EXPECT_EQ(term->modeDifferences(), "");
}

TEST(Terminal, ReportsModesAProgramLeftBehind) {
  auto term = startShell("stty raw -echo");
  ASSERT_TRUE(term);
  ASSERT_EQ(term->waitForExit(), 0);
  const std::string differences = term->modeDifferences();
  // Cleared flags are reported in upper case with a leading '-'. The list checks every one of
  // them, because stty raw clears all of these.
  for (const char* flag : {"-ICANON", "-ECHO", "-ISIG", "-ICRNL", "-OPOST"}) {
    EXPECT_NE(differences.find(flag), std::string::npos)
        << flag << " in " << differences;
  }
  EXPECT_FALSE(term->terminalModes().c_lflag & ICANON);
  EXPECT_TRUE(term->initialModes().c_lflag & ICANON);
}

TEST(Terminal, AnswersCursorPositionAndDeviceAttributeQueries) {
  // The cursor is placed at row 5, column 10 before the position query, so libvterm's answer must
  // be the 7 bytes ESC [ 5;10R. Of the device attributes answer, only the first three bytes are
  // read, and those always start ESC [ ?.
  auto term = startShell(
      "stty raw -echo; printf '\\033[5;10H\\033[6n'; head -c 7 | od -An -tx1 "
      "-v | tr -d ' \\n' | sed 's/^/HEX:/; s/$/:END/'; "
      "stty raw -echo; printf '\\033[c'; head -c 3 | od -An -tx1 -v | "
      "tr -d ' \\n' | sed 's/^/DA:/; s/$/:END/'");
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText(":END")) << term->screenText();
  EXPECT_EQ(hexBetweenMarkers(*term), toHex("\x1b[5;10R"));
  ASSERT_TRUE(term->waitForText("DA:")) << term->screenText();
  EXPECT_TRUE(term->waitForText("DA:1b5b3f")) << term->screenText();
}

TEST(Terminal, ExitCodes) {
  struct Case {
    const char* script;
    int code;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    auto term = startShell(c.script);
    ASSERT_TRUE(term);
    EXPECT_EQ(term->waitForExit(), c.code) << c.script;
    EXPECT_TRUE(term->exited());
  }
}

TEST(Terminal, ProgramThatCannotRunExitsWith127AndSaysWhy) {
  Launch launch;
  launch.program = "/nonexistent/program";
  std::string error;
  auto term = Terminal::start(launch, &error);
  // start succeeds because the fork works. Only the exec in the child fails, and the child reports
  // that on the screen.
  ASSERT_TRUE(term) << error;
  EXPECT_EQ(term->waitForExit(), 127);
  EXPECT_TRUE(term->waitForText("cannot execute /nonexistent/program"));
}

TEST(Terminal, StdinCanBeSomethingOtherThanTheTerminal) {
  Launch launch;
  launch.stdinIsTerminal = false;
  auto term = startShell(
      "if [ -t 0 ]; then echo in:tty; else echo in:other; fi; "
      "if [ -t 1 ]; then echo out:tty; fi; if [ -t 2 ]; then echo err:tty; fi",
      launch);
  ASSERT_TRUE(term);
  ASSERT_EQ(term->waitForExit(), 0);
  EXPECT_TRUE(term->find("in:other"));
  EXPECT_TRUE(term->find("out:tty"));
  EXPECT_TRUE(term->find("err:tty"));
}

TEST(Terminal, WaitsEndAtTheirTimeOut) {
  auto term = startShell("echo started; exec sleep 30");
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("started"));
  const auto before = std::chrono::steady_clock::now();
  // Three 300 ms waits must all end well under the 5 s bound, far below the 10 s default. That
  // shows each wait uses the time-out it was given.
  EXPECT_FALSE(term->waitForText("never shown", 300ms));
  EXPECT_FALSE(term->waitForExit(300ms));
  EXPECT_FALSE(term->waitFor([] { return false; }, 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_FALSE(term->exited());
}

TEST(Terminal, SignalEndsTheProgram) {
  // exec makes sleep the process at pid(), so the status reports the SIGHUP that sleep received.
  auto term = startShell("echo started; exec sleep 30");
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("started"));
  term->sendSignal(SIGHUP);
  EXPECT_EQ(term->waitForExit(), 128 + SIGHUP);
}

TEST(Terminal, DestructionKillsAndReapsTheProgram) {
  pid_t pid;
  {
    // Ignoring TERM and HUP must not keep it alive.
    auto term = startShell("trap '' TERM HUP; echo started; sleep 30");
    ASSERT_TRUE(term);
    ASSERT_TRUE(term->waitForText("started"));
    pid = term->pid();
    // kill with signal 0 only probes whether the process exists.
    ASSERT_EQ(kill(pid, 0), 0);
  }
  errno = 0;
  // A dead process that has not been reaped still answers kill(pid, 0) with 0, so ESRCH shows the
  // destructor both killed the program and reaped it.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Terminal, KeepsDrainingWhileTheTestDoesNothing) {
  // Far more than a pty buffer holds: without continuous reading the
  // program would block and never exit.
  auto term = startShell(
      "i=0; while [ $i -lt 4000 ]; do "
      "echo 'line of output to fill the pty buffer'; i=$((i+1)); done; "
      "echo finished");
  ASSERT_TRUE(term);
  EXPECT_EQ(term->waitForExit(), 0);
  EXPECT_TRUE(term->find("finished")) << term->screenText();
}

TEST(Terminal, KeysStillGoThroughWhileTheProgramFloodsTheScreen) {
  // The program writes without pause and reads one line; the harness must
  // write the line while it keeps reading the flood.
  const char* script =
      "( while :; do echo flood; done ) & read line; kill $!; "
      "echo \"got:$line\"";
  auto term = startShell(script);
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("flood"));
  // The line ends with CR, the Enter key, and icrnl turns it into the newline that read waits for.
  ASSERT_TRUE(term->sendText("answer\r"));
  EXPECT_TRUE(term->waitForText("got:answer")) << term->screenText();
  EXPECT_EQ(term->waitForExit(), 0);
}

TEST(Terminal, WaitForQuietReturnsOnceOutputStops) {
  auto term = startShell(
      "echo one; sleep 0.2; echo two; sleep 0.2; echo three; exec sleep 30");
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->waitForText("one"));
  // The 1500 ms of quiet outlasts both 0.2 s gaps, so the wait can only end once "three" has been
  // written.
  EXPECT_TRUE(term->waitForQuiet(1500ms));
  EXPECT_TRUE(term->find("three")) << term->screenText();
}

}  // namespace
}  // namespace e2e
