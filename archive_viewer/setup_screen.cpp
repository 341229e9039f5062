// The setup screen: temporary drive, program directories and file viewer,
// edited field by field, with a help page; F2 saves.
#include "archive_viewer/setup_screen.h"

#include "archive_viewer/aky_colours.h"
#include "archive_viewer/messages.h"
#include "archive_viewer/settings.h"
#include "archive_viewer/temp_dir.h"
#include "console/boxes.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "console/strings.h"

namespace {

constexpr int fieldColumn = 23, fieldWidth = 48;

// Row of each field (1..6) below the box's top row.
int fieldRow(int top, int field) {
  static constexpr int offsets[] = {0, 2, 5, 6, 7, 8, 11};
  return top + offsets[field];
}

void drawField(int row, int width, std::string_view text) {
  writeAt(padRight(text.substr(0, static_cast<std::size_t>(width)), width), row,
          fieldColumn, fieldColours.pick());
}

bool isBlank(std::string_view text) { return trim(text).empty(); }

// The key a key code stands for: a character, or a scan code with 0x80.
KeyEvent keyOfCode(KeyCode code) {
  if (code >= 0x80) return KeyEvent{0, static_cast<uint8_t>(code & 0x7F)};
  return KeyEvent{code, 0};
}

// Field 1: the letter of the temporary drive, asked for again until it names
// a drive that exists. The temporary directory goes, so that a new drive
// takes effect with the next one made; at level 2 it holds the open inner
// archive's copy (with any change not yet put back), so it stays until that
// level is left.
FieldEdit editDriveField(AkyState& state, int row) {
  if (state.context.level != 2) removeTempDir(state);
  for (;;) {
    const std::string current(1, state.settings.tempDrive);
    FieldEdit edit = editField(state, row, fieldColumn, 1, current);
    if (edit.cancelled) {
      drawField(row, 1, current);
      return edit;
    }
    char letter = edit.text.empty() ? state.settings.tempDrive
                                    : upperCase(edit.text.substr(0, 1))[0];
    const std::string root = tempRootOf(letter);
    const bool usable = letter > 'B' && !root.empty() && directoryExists(root);
    if (usable) {
      state.settings.tempDrive = letter;
      drawField(row, 1, std::string(1, letter));
      return edit;
    }
    errorBeep();
    drawField(row, 1, current);
  }
}

// Fields 2 to 6 hold paths; "&" at the start stands for the home directory
// and is kept as typed. A path that usable refuses beeps and empties the
// field, and leaves the setting as it was: a refused entry saved as an
// empty setting would only fail later, with no name to show. F2 on a
// refused entry saves nothing yet; the field is asked for again.
template <typename Usable, typename Store>
FieldEdit editPathField(AkyState& state, int row, std::string& setting,
                        Usable usable, Store store) {
  FieldEdit edit = editField(state, row, fieldColumn, fieldWidth, setting);
  if (edit.cancelled) {
    drawField(row, fieldWidth, setting);
    return edit;
  }
  if (!isBlank(edit.text)) {
    const std::string entry = edit.text;
    const bool home = entry.front() == '&';
    if (usable(entry, home)) {
      setting = home ? entry : store(entry);
    } else {
      errorBeep();
      edit.text.clear();
      if (home) setting = entry;
      if (edit.key == Key::F2) edit.key = 0;
    }
  }
  drawField(row, fieldWidth, edit.text);
  return edit;
}

// Fields 2 to 5: the directory that must hold both programs of a kind.
FieldEdit editDirectoryField(AkyState& state, int row, ArchiveKind kind) {
  const ArchiverProfile& p = state.profiles[kind];
  return editPathField(
      state, row, state.settings.programDir[kind],
      [&](const std::string& entry, bool home) {
        const std::string dir = withBackslash(home ? state.homeDir : entry);
        return fileExists(dir + p.maintainer) && fileExists(dir + p.extractor);
      },
      [](const std::string& text) { return withBackslash(text); });
}

// Field 6: the file viewer, which must be an existing file.
FieldEdit editViewerField(AkyState& state, int row) {
  return editPathField(
      state, row, state.settings.viewerPath,
      [&](const std::string& entry, bool home) {
        return fileExists(home ? state.homeDir + entry.substr(1) : entry);
      },
      [](const std::string& text) { return text; });
}

// The box title names the settings file; a long path loses its middle so
// that the title, with the frame marks around it, stays between the box's
// corners (66 cells between them).
std::string setupTitle(const std::string& settingsPath) {
  constexpr int room = 62 - 10;  // " Setup - " and " " take 10
  return " Setup - " + shortenInMiddle(settingsPath, room) + " ";
}

void drawSetupScreen(const AkyState& state, int top) {
  const Settings& s = state.settings;
  writeAt("Temp Drive", top + 1, 9, labelColours.pick());
  drawField(top + 2, 1, std::string(1, s.tempDrive));
  writeAt(":\\AKY.AKY", top + 2, 24, textColours.pick());
  writeAt("Directories", top + 4, 9, labelColours.pick());
  const char* labels[] = {"", "PK[UN]ZIP.EXE", "LHA.EXE", "ARJ.EXE", "PAK.EXE"};
  for (int k = 1; k <= kindCount; ++k) {
    writeAt(labels[k], top + 4 + k, 9, textColours.pick());
    drawField(top + 4 + k, fieldWidth, s.programDir[k]);
  }
  writeAt("File Viewer", top + 10, 9, labelColours.pick());
  drawField(top + 11, fieldWidth, s.viewerPath);
  useKeyBarHighlights();
  writeCoded(
      "\x03"
      "F1\x01Help",
      top + 12, 8);
  writeCoded(
      "\x03"
      "F2\x01Save",
      top + 12, 16);
  writeCoded(
      "\x03"
      "F10\x01"
      "Cancel",
      top + 12, 63);
  useStandardHighlights();
}

}  // namespace

FieldEdit editField(AkyState& state, int row, int column, int width,
                    std::string_view text) {
  LineText line(text, false, std::string::npos);
  line.setCursor(0);
  // The first key other than F1 ends the fresh state; a typed character or
  // Del then replaces the whole text.
  bool fresh = true;
  FieldEdit result;
  LineField field{row, column, width, 0, 0, false};
  std::size_t first = 0;

  for (;;) {
    line.setCursor(std::min(line.cursor(), static_cast<std::size_t>(width)));
    field.textAttribute =
        fresh ? freshFieldColours.pick() : fieldColours.pick();
    field.blankAttribute = fieldColours.pick();
    drawLineField(line, field, first);
    // Letters are compared upper-cased but inserted as typed: the fields
    // hold paths, and file names here are case-sensitive.
    const KeyCode typed = readKeyCode();
    const KeyCode key = typed >= 'a' && typed <= 'z' ? typed - 0x20 : typed;

    if (fresh && key != Key::F1) {
      fresh = false;
      if ((key >= 0x20 && key <= 0x7D) || key == Key::Del) line.clear();
    }

    bool ends = false;
    if (key >= 0x20 && key <= 0x7E) {
      if (static_cast<int>(line.length()) < width)
        line.insert(std::string(1, static_cast<char>(typed)));
      ends = width == 1;
    } else if (!line.edit(keyOfCode(key), false)) {
      switch (key) {
        case Key::Esc:
          if (line.text() != text) {
            line = LineText(text, false, std::string::npos);
            line.setCursor(0);
            fresh = true;
          } else {
            result.cancelled = true;
            line.clear();
            ends = true;
          }
          break;
        case Key::F10:
          result.cancelled = true;
          line.clear();
          ends = true;
          break;
        case Key::F1:
          ends = state.setupMode;
          break;
        case Key::F3:
        case Key::Tab:
        case Key::ShiftTab:
        case Key::Enter:
        case Key::F2:
        case Key::Up:
        case Key::Down:
          ends = true;
          break;
        default:
          break;
      }
    }
    if (ends) {
      result.key = key;
      break;
    }
  }
  field.textAttribute = fieldColours.pick();
  drawLineField(line, field, first);
  result.text = line.text();
  return result;
}

void showSetupHelp() {
  static const char* const lines[] = {
      "\x01Temp Drive",
      "Arkly needs to know what drive to use for temporary file storage.",
      "Any viewed file must be extracted to this drive first.  You must",
      "have write access to the root of this drive.",
      "",
      "\x01"
      "Directories",
      "Enter the full path \x03only\x03 for each compression program you "
      "intend",
      "to use.  You may use '&' for the full path if the program resides",
      "in Arkly's home directory, like: \x02&\x02 instead of "
      "\x02"
      "C:\\UTILS\x02.",
      "",
      "\x01"
      "File Viewer",
      "Enter the full path \x03"
      "and name\x03 for the file viewer you want to "
      "use.",
      "You may use '&' for the full path if the viewer resides in Arkly's",
      "home directory, like: \x02&LVX.EXE\x02 instead of "
      "\x02"
      "C:\\UTILS\\LVX.EXE\x02.",
  };
  hideCursor();
  usePanelHighlights();
  const int top = screenRows() / 2 - 7, bottom = top + 15;
  BoxSave save;
  bool open =
      openBox(save, 4, top, 75, bottom, " Arkly Setup ", panelColours.pick(),
              panelFrameColours.pick(), true, true);
  if (open) {
    for (int i = 0; i < 14; ++i) writeCoded(lines[i], top + 1 + i, 7);
  }
  readKeyCode();
  if (open) closeBox(save, 4, top, 75, bottom, true);
  useStandardHighlights();
}

void setupScreen(AkyState& state) {
  const int top = screenRows() / 2 - 6;
  BoxSave save;
  bool open =
      openBox(save, 6, top, 73, top + 12, setupTitle(state.settingsPath),
              boxColours.pick(), frameColours.pick(), true, true);
  drawSetupScreen(state, top);
  normalCursor();
  state.setupMode = true;

  int field = 1;
  for (bool done = false; !done;) {
    FieldEdit edit;
    const int row = fieldRow(top, field);
    if (field == 1)
      edit = editDriveField(state, row);
    else if (field <= 5)
      edit = editDirectoryField(state, row, field - 1);
    else
      edit = editViewerField(state, row);

    switch (edit.key) {
      case Key::F1:
        showSetupHelp();
        normalCursor();
        break;
      case Key::Tab:
      case Key::Enter:
      case Key::Down:
        field = field == 6 ? 1 : field + 1;
        break;
      case Key::ShiftTab:
      case Key::Up:
        field = field == 1 ? 6 : field - 1;
        break;
      case Key::F2:
        if (!saveSettings(state)) warningTone();
        done = true;
        break;
      case Key::Esc:
      case Key::F10:
        done = true;
        break;
      default:
        break;
    }
  }

  state.setupMode = false;
  hideCursor();
  if (open) closeBox(save, 6, top, 73, top + 12, true);
}

bool setupAndReload(AkyState& state) {
  setupScreen(state);
  return reloadSettings(state);
}
