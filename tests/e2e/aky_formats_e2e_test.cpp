// aky on the archives of today in a pseudo-terminal, through the bridge's
// LIBARC.EXE: archives made here by tar, 7-Zip, cpio, bsdtar and zip under
// other names, and our RAR samples; listed, viewed, extracted and changed,
// each change checked with the format's own tool; read-only formats and
// archives inside them refusing changes up front.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/aky_install.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool haveTool(const std::string& tool) {
  return system(("command -v " + tool + " >/dev/null").c_str()) == 0;
}

constexpr int firstRow = 4, nameColumn = 22;

class akyFormatsE2e : public AkyE2eTest {
 protected:
  akyFormatsE2e() : AkyE2eTest("aky_formats") {}
  void SetUp() override {
    AkyE2eTest::SetUp();
    if (HasFatalFailure()) return;
    src_ = install_.root + "/src";
    fs::create_directory(src_);
    writeFile(src_ + "/alpha.txt", "alpha line\n");
    writeFile(src_ + "/beta.txt", "beta line\n");
    writeFile(src_ + "/gamma.txt", "gamma line\n");
  }

  // Runs command in the source folder; $W is the working directory.
  void make(const std::string& command) {
    const std::string full = "cd " + shellQuoted(src_) +
                             " && W=" + shellQuoted(install_.work) + " && " +
                             command;
    ASSERT_EQ(system(full.c_str()), 0) << full;
  }

  // The format label at the right end of the list box's top line.
  static std::string label(const Terminal& term, const std::string& expected) {
    return shown(term, 3, 60 - static_cast<int>(expected.size()),
                 static_cast<int>(expected.size()));
  }
  static void waitForCount(Terminal& term, const std::string& count) {
    ASSERT_TRUE(term.waitFor([&] {
      return shown(term, 3, 20, static_cast<int>(count.size()) + 1) ==
             count + "\u2500";
    })) << term.screenText();
  }
  static void quit(Terminal& term) {
    ASSERT_TRUE(term.sendKey(Key::escape));
    EXPECT_EQ(term.waitForExit(), 0) << term.screenText();
    EXPECT_EQ(term.modeDifferences(), "");
  }
  // The screen row (1-based) of the highlight bar, or 0.
  static int highlightRow(const Terminal& term) {
    for (int r = firstRow; r < firstRow + 18; ++r)
      if (term.cell(r - 1, nameColumn - 1).bgPc() == 2) return r;
    return 0;
  }
  // Moves the highlight to the entry showing name (8.3 columns) from the
  // top.
  static void highlight(Terminal& term, const std::string& name) {
    auto on = [&] {
      for (int r = firstRow; r < firstRow + 18; ++r)
        if (term.cell(r - 1, nameColumn - 1).bgPc() == 2 &&
            shown(term, r, nameColumn, 12) == name)
          return true;
      return false;
    };
    // Keys that may change nothing: a quiet spell, not a wait for a change.
    auto key = [&](Key k) {
      const int before = highlightRow(term);
      term.sendBytes(xtermKey(k, 0, term.appCursorKeys()));
      term.waitFor([&] { return highlightRow(term) != before; },
                   std::chrono::milliseconds(300));
      term.waitForQuiet(std::chrono::milliseconds(100));
    };
    key(Key::home);
    for (int i = 0; i < 18 && !on(); ++i) key(Key::down);
    if (!on())
      ADD_FAILURE() << "no entry " << name << "\n" << term.screenText();
  }
  void deleteHighlighted(Terminal& term, const std::string& count) {
    press(term, Key::f8);
    send(term, "y");
    waitForCount(term, count);
  }
  bool tempEmpty() const {
    for (const auto& dir : fs::directory_iterator(install_.temp))
      if (!fs::is_empty(dir.path())) return false;
    return true;
  }

  std::string src_;
};

struct Made {
  const char* file;
  const char* tool;
  const char* make;   // in the source folder: $W/FILE from the three files
  const char* names;  // lists $W/FILE's member names, one a line
  const char* label;
};

// Each format: list, view, extract and delete, checked with its own tool.
TEST_F(akyFormatsE2e, ListViewExtractAndDeleteInEachWritableFormat) {
  const Made formats[] = {
      {"back.tar.gz", "tar", "tar czf $W/back.tar.gz *.txt",
       "tar tzf $W/back.tar.gz", "TAR.GZ"},
      {"pack.7z", "7zz", "7zz a -bso0 $W/pack.7z *.txt",
       "7zz l -ba -slt $W/pack.7z | sed -n 's/^Path = //p'", "7Z"},
      {"files.cpio", "cpio",
       "ls *.txt | cpio -o -H newc --quiet > $W/files.cpio",
       "cpio -it --quiet < $W/files.cpio", "CPIO"},
      {"lib.tar.xz", "bsdtar", "bsdtar --format pax -cJf $W/lib.tar.xz *.txt",
       "bsdtar tf $W/lib.tar.xz", "TAR.XZ"},
      // A ZIP under another name is recognised by its contents.
      {"tool.jar", "zip", "zip -q -X $W/tool.jar *.txt",
       "unzip -Z1 $W/tool.jar", "ZIP"},
  };
  for (const Made& f : formats) {
    SCOPED_TRACE(f.file);
    if (!haveTool(f.tool)) continue;
    make(f.make);
    const std::string archive = install_.work + "/" + f.file;
    const std::string names = std::string(f.names);
    auto term = start(archive);
    ASSERT_TRUE(term);
    EXPECT_EQ(label(*term, std::string(f.label) + "1"),
              std::string(f.label) + "1")
        << term->screenText();
    EXPECT_EQ(shown(*term, 3, 20, 2), "3\u2500");
    // F3: the member in lvx.
    highlight(*term, "beta     txt");
    press(*term, Key::f3);
    ASSERT_TRUE(term->waitForText("beta line")) << term->screenText();
    press(*term, Key::f10);
    ASSERT_TRUE(term->waitForText("F10Quit"));
    term->waitForQuiet();
    // F2: into the start folder.
    highlight(*term, "gamma    txt");
    press(*term, Key::f2);
    send(*term, "y");
    ASSERT_TRUE(term->waitFor([&] {
      return fs::exists(install_.work + "/gamma.txt");
    })) << term->screenText();
    EXPECT_EQ(readFile(install_.work + "/gamma.txt"), "gamma line\n");
    fs::remove(install_.work + "/gamma.txt");
    // F8: gone, as its own tool sees it.
    highlight(*term, "alpha    txt");
    deleteHighlighted(*term, "2");
    EXPECT_EQ(commandOutput(std::string("W=") + shellQuoted(install_.work) +
                            "; " + names + " | sort"),
              "beta.txt\ngamma.txt\n");
    quit(*term);
    EXPECT_TRUE(tempEmpty());
    fs::remove(archive);
  }
}

// A read-only format: F8 refuses before anything is done; F2 and F3 work.
TEST_F(akyFormatsE2e, AReadOnlyFormatRefusesF8UpFront) {
  if (!haveTool("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
  make("bsdtar --format iso9660 -cf $W/disc.iso *.txt");
  const std::string iso = install_.work + "/disc.iso";
  const std::string before = readFile(iso);
  auto term = start(iso);
  ASSERT_TRUE(term);
  EXPECT_EQ(label(*term, "ISO1"), "ISO1") << term->screenText();
  const std::string count = shown(*term, 3, 20, 2);
  highlight(*term, "beta     txt");
  press(*term, Key::f8);
  ASSERT_TRUE(term->waitForText("ISO archives are read-only"))
      << term->screenText();
  EXPECT_FALSE(term->find(" Delete ").has_value());
  send(*term, " ");
  press(*term, Key::f2);
  send(*term, "y");
  ASSERT_TRUE(
      term->waitFor([&] { return fs::exists(install_.work + "/beta.txt"); }));
  EXPECT_EQ(readFile(install_.work + "/beta.txt"), "beta line\n");
  EXPECT_EQ(shown(*term, 3, 20, 2), count);
  quit(*term);
  EXPECT_EQ(readFile(iso), before);
}

// RAR, from the samples our generator builds (nothing here writes RAR):
// listed with its label, a member viewed and one from the folder extracted
// with its bytes; F8 refused up front and the archive unchanged.
TEST_F(akyFormatsE2e, OpensRarToViewAndExtract) {
  for (const char* sample : {"rar4_stored_win32.rar", "rar5_stored_unix.rar"}) {
    SCOPED_TRACE(sample);
    const std::string archive = install_.work + "/sample.rar";
    fs::copy_file(std::string(KV_RAR_FIXTURE_DIR "/") + sample, archive,
                  fs::copy_options::overwrite_existing);
    const std::string before = readFile(archive);
    auto term = start(archive);
    ASSERT_TRUE(term);
    EXPECT_EQ(label(*term, "RAR1"), "RAR1") << term->screenText();
    highlight(*term, "readme   txt");
    press(*term, Key::f3);
    ASSERT_TRUE(term->waitForText("A stored member at the top"))
        << term->screenText();
    press(*term, Key::f10);
    ASSERT_TRUE(term->waitForText("F10Quit"));
    term->waitForQuiet();
    highlight(*term, "notes    txt");
    press(*term, Key::f2);
    send(*term, "y");
    ASSERT_TRUE(term->waitFor([&] {
      return fs::exists(install_.work + "/notes.txt");
    })) << term->screenText();
    term->waitForQuiet();
    const std::string notes = readFile(install_.work + "/notes.txt");
    EXPECT_EQ(notes.size(), 1696u);
    EXPECT_EQ(notes.substr(0, 3), std::string("\0\1\2", 3));
    EXPECT_EQ(notes.substr(notes.size() - 36),
              "line 39 of the notes in the folder\r\n");
    press(*term, Key::f8);
    ASSERT_TRUE(term->waitForText("RAR archives are read-only"))
        << term->screenText();
    EXPECT_FALSE(term->find(" Delete ").has_value());
    send(*term, " ");
    quit(*term);
    EXPECT_EQ(readFile(archive), before);
    EXPECT_TRUE(tempEmpty());
    for (const auto& e : fs::directory_iterator(install_.work))
      fs::remove(e.path());
  }
}

// Archives inside archives: a .tar.gz in a ZIP and a ZIP in a .7z take a
// change back into the outer archive; a ZIP in an ISO opens for viewing
// only.
TEST_F(akyFormatsE2e, SecondLevelAcrossFormats) {
  struct Pair {
    const char* name;
    const char* tool;
    const char* make;
    const char* outer;
    const char* outerLabel;
    const char* innerLabel;
    const char* check;  // the inner archive's names, from the outer
    bool writable;
  };
  const Pair pairs[] = {
      {"tar.gz in zip", "tar",
       "tar czf in.tar.gz *.txt && zip -q $W/outer.zip in.tar.gz", "outer.zip",
       "ZIP1", "TAR.GZ2", "unzip -p $W/outer.zip in.tar.gz | tar tzf -", true},
      {"zip in 7z", "7zz",
       "zip -q in.zip *.txt && 7zz a -bso0 $W/outer.7z in.zip", "outer.7z",
       "7Z1", "ZIP2",
       "7zz e -so $W/outer.7z in.zip > $W/check.zip && unzip -Z1 $W/check.zip",
       true},
      {"zip in iso", "bsdtar",
       "zip -q in.zip *.txt && bsdtar --format iso9660 -cf $W/outer.iso "
       "in.zip",
       "outer.iso", "ISO1", "ZIP2", "", false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    if (!haveTool(p.tool)) continue;
    make(p.make);
    const std::string outer = install_.work + "/" + p.outer;
    const std::string before = readFile(outer);
    auto term = start(outer);
    ASSERT_TRUE(term);
    // The inner archive is the outer one's only member.
    EXPECT_EQ(shown(*term, 3, 20, 2), "1\u2500") << term->screenText();
    press(*term, Key::enter);
    ASSERT_TRUE(term->waitForText(p.innerLabel)) << term->screenText();
    term->waitForQuiet();
    EXPECT_EQ(shown(*term, 3, 20, 2), "3\u2500");
    highlight(*term, "beta     txt");
    if (p.writable) {
      deleteHighlighted(*term, "2");
    } else {
      press(*term, Key::f8);
      ASSERT_TRUE(term->waitForText("Inside ISO archives: view and extract"))
          << term->screenText();
      send(*term, " ");
      press(*term, Key::f3);
      ASSERT_TRUE(term->waitForText("beta line")) << term->screenText();
      press(*term, Key::f10);
      ASSERT_TRUE(term->waitForText("F10Quit"));
      term->waitForQuiet();
    }
    press(*term, Key::escape);
    ASSERT_TRUE(term->waitForText(p.outerLabel)) << term->screenText();
    quit(*term);
    if (p.writable)
      EXPECT_EQ(commandOutput(std::string("W=") + shellQuoted(install_.work) +
                              "; " + p.check + " | sort"),
                "alpha.txt\ngamma.txt\n");
    else
      EXPECT_EQ(readFile(outer), before);
    EXPECT_TRUE(tempEmpty());
    for (const auto& e : fs::directory_iterator(install_.work))
      fs::remove(e.path());
    for (const char* name : {"in.tar.gz", "in.zip"})
      fs::remove(src_ + "/" + name);
  }
}

}  // namespace
}  // namespace e2e
