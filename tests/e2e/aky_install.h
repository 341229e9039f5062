// What aky's end-to-end tests share: a private install of aky (a copy, so
// that its home directory and settings file are the test's own) beside
// links to the bridge and lvx, with a working directory (the start
// directory) and a temporary root of its own, small file and shell
// helpers, and the fixture that starts aky and sends it keys.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {

// Text in single quotes for a shell command line.
inline std::string shellQuoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// What a shell command prints on its standard output.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bytes to path, making its parent directories.
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The settings a fresh install would save: drive C, every program beside
// aky, lvx as the viewer.
inline const std::string defaultSettings =
    "\x01"
    "C\r\n&\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n";

struct AkyInstall {
  std::string root, home, work, temp;

  // Makes the folders under a fresh /tmp/PREFIX_XXXXXX; false when it could
  // not be made.
  bool make(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string base = "/tmp/" + prefix + "_XXXXXX";
    if (mkdtemp(base.data()) == nullptr) return false;
    root = base;
    home = root + "/home";
    work = root + "/work";
    temp = root + "/temp";
    for (const std::string& dir : {home, work, temp}) fs::create_directory(dir);
    fs::copy_file(binDir() + "/aky", home + "/aky");
    for (const char* name :
         {"PKZIP.EXE", "PKUNZIP.EXE", "LHA.EXE", "ARJ.EXE", "PAK.EXE",
          "LIBARC.EXE"})
      fs::create_symlink(binDir() + "/archiver_bridge", home + "/" + name);
    fs::create_symlink(binDir() + "/lvx", home + "/LVX.EXE");
    return true;
  }

  // Removes everything, also folders a test made unreadable.
  void remove() const {
    namespace fs = std::filesystem;
    if (root.empty()) return;
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, ignored);
    fs::remove_all(root, ignored);
  }
};

// The fixture of aky's end-to-end tests: an install with the default
// settings made before each test and removed after it, aky started on an
// archive, and keys sent to it.
class AkyE2eTest : public ::testing::Test {
 protected:
  // prefix names the install's folder under /tmp.
  explicit AkyE2eTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    ASSERT_TRUE(install_.make(prefix_));
    writeFile(install_.home + "/AKY.INI", defaultSettings);
  }
  void TearDown() override { install_.remove(); }

  // aky on archive, started in the working directory with its temporary
  // root as TMPDIR and env besides, on a terminal of rows x columns; null
  // (with the failure added) when its list does not come up.
  std::unique_ptr<Terminal> start(const std::string& archive,
                                  std::vector<std::string> env = {},
                                  int rows = 25, int columns = 80) {
    Launch launch;
    launch.program = install_.home + "/aky";
    launch.args = {archive};
    launch.workDir = install_.work;
    launch.rows = rows;
    launch.columns = columns;
    env.push_back("TMPDIR=" + install_.temp);
    launch.env = env;
    std::string error;
    auto term = Terminal::start(launch, &error);
    EXPECT_TRUE(term) << error;
    if (term && !(term->waitForText("F10Quit") && term->waitForQuiet())) {
      ADD_FAILURE() << "no list:\n" << term->screenText();
      return nullptr;
    }
    return term;
  }

  // Sends keys and waits for the program to answer them: a change of the
  // screen (its characters, colours or blinking) or a bell, then a short
  // quiet spell. A key that changes nothing costs the wait's time-out.
  static void send(Terminal& term, const std::string& bytes) {
    const std::string before = snapshot(term);
    const int bells = term.bells();
    ASSERT_TRUE(term.sendBytes(bytes));
    term.waitFor(
        [&] { return term.bells() != bells || snapshot(term) != before; },
        std::chrono::milliseconds(1500));
    term.waitForQuiet(std::chrono::milliseconds(100));
  }
  // Characters and colours of the whole screen.
  static std::string snapshot(const Terminal& term) {
    std::string s = term.screenText();
    for (int r = 0; r < term.rows(); ++r)
      for (int c = 0; c < term.columns(); ++c) {
        const CellInfo cell = term.cell(r, c);
        s += static_cast<char>(cell.fg);
        s += static_cast<char>(cell.bg);
        s += cell.blink ? 'b' : '-';
      }
    return s;
  }
  static void press(Terminal& term, Key key) {
    send(term, xtermKey(key, 0, term.appCursorKeys()));
  }
  // Types text a character at a time, each answered before the next.
  static void type(Terminal& term, const std::string& text) {
    for (char c : text) send(term, std::string(1, c));
  }
  // 1-based row and column, as the list's layout counts them.
  static std::string shown(const Terminal& term, int row, int column,
                           int count) {
    return term.textAt(row - 1, column - 1, count);
  }

  AkyInstall install_;

 private:
  std::string prefix_;
};

}  // namespace e2e
