// The archive viewer's run-wide state and the operations its parts call in
// one another. Each operation is defined in the file named beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/boxes.h"
#include "console/screen.h"

// 1 Zip, 2 Lzh, 3 Arj, 4 Pak; 0 only inside kindOf for "not found yet".
using ArchiveKind = int;
constexpr ArchiveKind kindZip = 1, kindLzh = 2, kindArj = 3, kindPak = 4;
constexpr int kindCount = 4;

struct ArchiverProfile {
  std::string extension;   // ".zip"
  std::string maintainer;  // lists, deletes, updates: "PKZIP.EXE"
  std::string extractor;   // extracts: "PKUNZIP.EXE"
  std::string listSwitch;  // switches keep their surrounding blanks
  std::string extractSwitch;
  std::string deleteSwitch;
  std::string updateSwitch;
  std::string targetSeparator;  // " ", "\\ " or "\\" as the table gives it
  std::string extractSuffix;
  std::string listingMarker;
  int markerColumn = 1;
  int markerLength = 0;
};

struct Settings {
  char tempDrive = 'C';
  std::array<std::string, kindCount + 1> programDir;  // [1..4]; [0] unused
  std::string viewerPath;
};

struct ArchiveEntry {
  std::string line;  // the display line
  std::string
      storedName;  // the member's full stored name, as archivers need it
  bool tagged = false;
};

struct EntryTable {
  std::vector<ArchiveEntry> entries;  // entries[0] is entry 1
  int capacity = 800;
  int entryCount = 0;
  int currentEntry = 1;
  bool listingTruncated = false;
};

struct ArchiveContext {
  std::string archivePath;
  ArchiveKind kind = 0;
  int level = 1;
  std::string outerArchivePath;
  ArchiveKind outerKind = 0;
  // The member chosen on the list screen, as stored in the archive; when
  // level 2 is left, the full path of the inner archive's copy.
  std::string selectedMember;
  // The stored name of the member open as the inner archive at level 2,
  // which the update on leaving it replaces.
  std::string innerMember;
  bool innerModified = false;
  bool nestedOpened = false;
};

// Everything one run of the archive viewer holds.
struct AkyState {
  std::string programName;  // "AKY"
  std::string homeDir;      // ends in "/"
  std::string settingsPath;
  std::string startDir;  // ends in "/"
  std::string tempDir;   // empty until made; no trailing "/"
  bool hostMode = false;
  int listTop = 3, listLeft = 19, listRows = 18, listWidth = 41,
      listHeight = 19;
  bool cursorSaved = false;
  int savedCursorRow = 1, savedCursorColumn = 1;
  bool quitRequested = false;
  KeyCode lastKey = 0;
  bool setupMode = false;
  bool settingsValid = false;

  Settings settings;
  std::array<ArchiverProfile, kindCount + 1> profiles;  // [1..4]
  std::string currentExtension;

  EntryTable table;
  ArchiveContext context;

  std::array<std::string, 16> choiceTable;

  BoxSave statusSave;  // the box of showStatus, when shown
  int statusLeft = 0, statusTop = 0, statusRight = 0, statusBottom = 0;
  BoxSave childScreenSave;
};

// startup.cpp
void showStatus(AkyState& state, std::string_view text);
void showMessage(AkyState& state, std::string_view text);
[[noreturn]] void fatalError(AkyState& state, int code);
[[noreturn]] void finish(AkyState& state, int exitCode);
void ensureTempDir(AkyState& state);

// settings.cpp / setup_screen.cpp
bool reloadSettings(AkyState& state);
// Runs the setup screen and reads the settings again; false when they still
// cannot be read.
bool setupAndReload(AkyState& state);

// profiles.cpp
std::string extensionOf(std::string_view path);
ArchiveKind kindOf(AkyState& state, std::string_view path);
std::string expandHome(const AkyState& state, std::string_view text);
std::string programPath(const AkyState& state, ArchiveKind kind,
                        bool extractor);
void enterChildScreen(AkyState& state);
void leaveChildScreen(AkyState& state);
// Argument vectors of the archiver commands, element by element.
std::vector<std::string> listCommand(const AkyState& state);
std::vector<std::string> extractCommand(const AkyState& state,
                                        std::string_view targetDir,
                                        std::string_view member);
std::vector<std::string> viewCommand(const AkyState& state,
                                     std::string_view member);
std::vector<std::string> deleteCommand(const AkyState& state,
                                       std::string_view member);
std::vector<std::string> updateCommand(const AkyState& state,
                                       std::string_view innerCopyPath);

// listing_reader.cpp
void readListing(AkyState& state);
void deleteTempFile(AkyState& state, std::string_view name);
bool anyTagged(const AkyState& state);
std::string dirStyleName(std::string_view text);

// entry_list.cpp
void showEntryList(AkyState& state);
std::string nameOfLine(std::string_view line);

// operations.cpp
bool confirmOperation(AkyState& state, KeyCode which);
void choiceBox(AkyState& state, std::string_view prompt, char& answer);
bool isArchiveName(std::string_view text);
void openOrView(AkyState& state);
void viewMember(AkyState& state);
void openInnerArchive(AkyState& state);
void extractTaggedEntries(AkyState& state);
void deleteTaggedEntries(AkyState& state);
