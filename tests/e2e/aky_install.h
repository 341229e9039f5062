// What aky's end-to-end tests share: a private install of aky (a copy, so
// that its home directory and settings file are the test's own) beside
// links to the bridge and lvx, with a working directory (the start
// directory) and a temporary root of its own, and small file and shell
// helpers.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace e2e
