// The six-line settings file: temporary drive, the four program
// directories and the file viewer.
#include "archive_viewer/settings.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/strings.h"

namespace {

// The longest lengths kept: 48 characters for each program directory line and 255 for the viewer
// line.
constexpr std::size_t directoryWidth = 48, viewerWidth = 255;

// What readLine found: a line, the end of the file before any character, or a read error.
enum class LineRead { line, end, failed };

// One line of at most limit characters; the rest of a longer line is
// skipped. Either line end is taken.
LineRead readLine(std::FILE* file, std::size_t limit, std::string& line) {
  line.clear();
  int ch = std::getc(file);
  if (ch == EOF) return std::ferror(file) ? LineRead::failed : LineRead::end;
  bool cut = false;
  for (; ch != EOF && ch != '\n'; ch = std::getc(file)) {
    // Keeps one character past the limit so that the trailing '\r' of a line exactly limit long
    // can still be dropped. With limit 48, 48 characters plus '\r' are kept as 49, the '\r' is
    // removed, and 48 remain.
    if (line.size() < limit + 1)
      line += static_cast<char>(ch);
    else
      cut = true;
  }
  if (std::ferror(file)) return LineRead::failed;
  // In a cut line the last kept character is not the real end, so it is not stripped here; the
  // resize below drops it anyway.
  if (!line.empty() && line.back() == '\r' && !cut) line.pop_back();
  if (line.size() > limit) line.resize(limit);
  return LineRead::line;
}

// Creates each missing prefix of path that ends before a '/' or at the end, with mode 0700. A
// directory that appears meanwhile (EEXIST) is not an error, and starting at 1 skips the root of
// an absolute path.
bool makeDirectories(const std::string& path) {
  std::string sofar;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      sofar = path.substr(0, i);
      if (directoryExists(sofar)) continue;
      if (mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

std::string settingsPathFor(std::string_view homeDir,
                            std::string_view programName) {
  const std::string name = std::string(programName) + ".INI";
  const std::string home(homeDir);
  if (access(home.c_str(), W_OK) == 0) return withBackslash(home) + name;
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string base;
  // Only an absolute XDG_CONFIG_HOME is used; otherwise the file goes under HOME's ".config".
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* user = getenv("HOME");
    base = withBackslash(user != nullptr ? user : "") + ".config";
  }
  return withBackslash(base) + "aky/" + name;
}

void applyDefaultSettings(AkyState& state) {
  Settings& s = state.settings;
  s.tempDrive = 'C';
  // Index 0 is left alone; kinds 1..kindCount get "&".
  for (int k = 1; k <= kindCount; ++k) s.programDir[k] = "&";
  s.viewerPath = "&LVX.EXE";
}

bool loadSettings(AkyState& state) {
  std::FILE* file = std::fopen(state.settingsPath.c_str(), "rb");
  if (file == nullptr) return false;
  Settings& s = state.settings;
  std::string line;
  // The first line needs at least two characters, and only the second, upper-cased, becomes the
  // drive. A missing or one-character first line fails the whole load.
  bool ok = readLine(file, 2, line) == LineRead::line && line.size() >= 2;
  if (ok) s.tempDrive = upperCase(line.substr(1, 1))[0];
  for (int k = 1; ok && k <= kindCount; ++k) {
    // End of file is not a failure, so a missing line leaves that setting empty; only a read error
    // stops the load.
    ok = readLine(file, directoryWidth, line) != LineRead::failed;
    if (ok) s.programDir[k] = line;
  }
  if (ok) {
    ok = readLine(file, viewerWidth, line) != LineRead::failed;
    if (ok) s.viewerPath = line;
  }
  // A failed close also counts as failure.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

bool reloadSettings(AkyState& state) {
  state.settingsValid = loadSettings(state);
  if (!state.settingsValid) applyDefaultSettings(state);
  return state.settingsValid;
}

bool saveSettings(const AkyState& state) {
  const Settings& s = state.settings;
  // The drive is written as the second character of the first line, which is where loadSettings
  // reads it back.
  std::string text = "\x01";
  text += s.tempDrive;
  text += "\r\n";
  for (int k = 1; k <= kindCount; ++k) text += s.programDir[k] + "\r\n";
  text += s.viewerPath + "\r\n";

  // Written beside the old file and renamed over it, so that a failed write
  // never leaves the settings half written.
  const std::string& path = state.settingsPath;
  const std::string dir = pathPart(1, path);
  // The file's directory is created first when missing; the config test relies on this for a fresh
  // aky directory.
  if (!dir.empty() && !makeDirectories(dir)) return false;
  const std::string temp = path + ".new";
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  // A failed write, close or rename removes the temporary file and leaves the old settings as they
  // were.
  if (!ok) std::remove(temp.c_str());
  return ok;
}
