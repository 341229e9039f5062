// The archive viewer's run-wide state: data only; the parts that work on it
// declare their functions in their own headers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive_viewer/archive_kind.h"
#include "console/boxes.h"
#include "console/keys.h"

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
  bool utf8Name = false;  // the stored name shows as UTF-8 characters
};

// The most entries a listing gives; a longer listing is cut there.
constexpr int mostEntries = 1000000;

struct EntryTable {
  std::vector<ArchiveEntry> entries;  // entries[0] is entry 1
  int capacity = mostEntries;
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
  // Empty until made; no trailing "/". Only temp_dir.cpp sets it.
  std::string tempDir;
  bool hostMode = false;
  int listTop = 3, listLeft = 19, listRows = 18, listWidth = 41,
      listHeight = 19;
  bool quitRequested = false;
  // The list ended because the terminal took a new size.
  bool listResized = false;
  KeyCode lastKey = 0;
  bool setupMode = false;
  bool settingsValid = false;

  Settings settings;
  std::array<ArchiverProfile, kindTotal + 1> profiles;  // [1..5]
  std::string currentExtension;

  EntryTable table;
  ArchiveContext context;

  std::array<std::string, 16> choiceTable;

  BoxSave statusSave;  // the box of showStatus, when shown
  int statusLeft = 0, statusTop = 0, statusRight = 0, statusBottom = 0;
  BoxSave childScreenSave;
};
