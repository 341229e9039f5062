#include "archive_viewer/operations.h"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "archive_viewer/aky_colours.h"
#include "archive_viewer/commands.h"
#include "archive_viewer/entry_table.h"
#include "archive_viewer/messages.h"
#include "archive_viewer/profiles.h"
#include "archive_viewer/temp_dir.h"
#include "console/boxes.h"
#include "console/runner.h"
#include "console/screen.h"
#include "console/strings.h"

namespace {

char upperChar(KeyCode key) {
  return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A')
                                  : static_cast<char>(key);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return lowerCase(text.substr(text.size() - tail.size())) == lowerCase(tail);
}

std::string lastFour(std::string_view text) {
  return std::string(text.size() > 4 ? text.substr(text.size() - 4) : text);
}

std::string accessMessage(std::string_view program) {
  return "Unable to access " + std::string(program);
}

// The choices of the choice box and where they stand on the screen.
struct ChoiceLayout {
  int width;  // w: the longest choice or the title
  int shown;  // m
  void draw(const AkyState& state, int choice, bool highlighted) const {
    const std::string& text = state.choiceTable[static_cast<size_t>(choice)];
    const int row = 9 + choice;
    writeAt(" " + fitWidth(text, width + 1), row, 6,
            highlighted ? highlightColours.pick() : textColours.pick());
    writeAt(text.substr(0, 1), row, 7,
            highlighted ? highlightedHotLetterColours.pick()
                        : hotLetterColours.pick());
  }
};

// Runs the extraction of member into the temporary directory. Empty when
// its copy is there afterwards, else what went wrong: an archiver that ends
// well but leaves no copy has failed too, and nothing may then go on with a
// missing file.
std::string extractToTemp(AkyState& state, std::string_view member) {
  const std::string copy = copyNameOf(member);
  if (copy.empty())
    return accessMessage(programPath(state, state.context.kind, true));
  if (!ensureTempDir(state)) fatalError(state, FatalError::tempDirNotMade);
  std::string failure =
      runArchiver(state, extractCommand(state, state.tempDir, member));
  if (!failure.empty()) return failure;
  const std::string path = state.tempDir + "/" + copy;
  if (!fileExists(path)) return "Unable to find " + path;
  return {};
}

// Whether extracting member into the start directory would put its copy in
// the place of the archive that is open (at level 2 also the outer one):
// the extraction replaces whatever file has that name. The same file under
// another path (a linked folder) counts; a link in the start directory
// does not, as the link itself would be replaced.
bool wouldReplaceOpenArchive(const AkyState& state, std::string_view member) {
  const std::string target = withBackslash(state.startDir) + copyNameOf(member);
  struct stat there;
  if (lstat(target.c_str(), &there) != 0) return false;
  const ArchiveContext& context = state.context;
  for (const std::string& archive :
       {context.archivePath,
        context.level == 2 ? context.outerArchivePath : std::string()}) {
    struct stat open;
    if (!archive.empty() && stat(archive.c_str(), &open) == 0 &&
        open.st_dev == there.st_dev && open.st_ino == there.st_ino)
      return true;
  }
  return false;
}

// The tagged walk of F2 and F8: one archiver run per tagged entry, in index
// order, stopping at the first that fails. Empty when every run went well,
// else what went wrong.
template <typename RunOne>
std::string walkTagged(AkyState& state, RunOne runOne) {
  std::string failure;
  for (int j = 1; j <= state.table.entryCount && failure.empty(); ++j) {
    ArchiveEntry& entry = state.table.entries[static_cast<size_t>(j - 1)];
    if (!entry.tagged) continue;
    failure = runOne(memberNameOf(entry));
    entry.tagged = false;
  }
  return failure;
}

// Moves an inner archive's copy from the temporary directory to the
// member's own folders under it (tempDir/sub/inner.zip for "sub/inner.zip")
// and returns its path there. The update that puts a changed copy back
// finds the member it replaces by the stored name that path ends with, so
// that it is this member and no other of the same last name. A stored name
// whose folders are not plain names ("", ".", "..", or a backslash in it)
// keeps the copy where it is.
std::string placeInnerCopy(const AkyState& state, std::string_view member,
                           const std::string& copy) {
  const std::string flat = state.tempDir + "/" + copy;
  const size_t slash = member.find_last_of('/');
  if (slash == std::string_view::npos ||
      member.find('\\') != std::string_view::npos)
    return flat;
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= slash;) {
    const size_t end = member.find('/', start);
    const std::string_view part = member.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return flat;
    parts.push_back(part);
    start = end + 1;
  }
  const std::string folder = makeTempFolders(state, parts);
  if (folder.empty()) return flat;
  const std::string placed = folder + "/" + copy;
  if (rename(flat.c_str(), placed.c_str()) != 0) return flat;
  return placed;
}

}  // namespace

std::string copyNameOf(std::string_view member) {
  const size_t slash = member.find_last_of("/\\");
  return std::string(
      slash == std::string_view::npos ? member : member.substr(slash + 1));
}

bool confirmOperation(AkyState& state, KeyCode which) {
  const bool remove = which == Key::F8;
  if (remove && !changesAllowed(state)) {
    showMessage(state, readOnlyMessage(state));
    return false;
  }
  EntryTable& table = state.table;
  const int current = table.currentEntry;
  const bool tagged = anyTagged(table);
  std::string prompt;
  TitleText promptText = TitleText::codePage;
  if (tagged) {
    prompt = remove ? "Delete tagged files?" : "Extract tagged files?";
  } else {
    if (current < 1 || current > table.entryCount) return false;
    const ArchiveEntry& entry = table.entries[static_cast<size_t>(current - 1)];
    if (isSubdirectoryLine(entry.line)) {
      showMessage(state, subdirectoryMessage);
      return false;
    }
    const std::string verb = remove ? "Delete " : "Extract ";
    // The prompt is the choice box's title, which starts at column 5 and
    // keeps its blanks and the box's frame on the screen.
    const int room = screenColumns() - 9 - static_cast<int>(verb.size()) - 5;
    prompt = verb + promptNameOf(entry, room) + "?";
    if (entry.utf8Name) promptText = TitleText::utf8;
  }
  if (remove) warningTone();
  state.choiceTable[0] = "Yes";
  state.choiceTable[1] = "No";
  char answer = 'Y';
  choiceBox(state, prompt, answer, promptText);
  if (answer != 'Y') return false;
  if (!tagged) table.entries[static_cast<size_t>(current - 1)].tagged = true;
  if (remove && state.context.level == 2) state.context.innerModified = true;
  return true;
}

void choiceBox(AkyState& state, std::string_view prompt, char& answer,
               TitleText promptText) {
  useChoiceHighlights();
  hideCursor();
  int count = 0;
  while (count < static_cast<int>(state.choiceTable.size()) &&
         !state.choiceTable[static_cast<size_t>(count)].empty())
    ++count;
  const int shown = std::min(count, 2);
  const std::string title =
      prompt.empty() ? "" : " " + std::string(prompt) + " ";
  int width = titleColumns(title, promptText);
  for (int i = 0; i < count; ++i)
    width = std::max(
        width,
        static_cast<int>(state.choiceTable[static_cast<size_t>(i)].size()));
  const ChoiceLayout layout{width, shown};
  const int right = width + 9, bottom = shown + 9;
  BoxSave save;
  openBox(save, 4, 8, right, bottom, title, boxColours.pick(),
          frameColours.pick(), true, true, promptText);

  auto hotKey = [&](int i) {
    return state.choiceTable[static_cast<size_t>(i)][0];
  };
  int chosen = 0;
  for (int i = 0; i < shown; ++i)
    if (hotKey(i) == answer) {
      chosen = i;
      break;
    }
  for (int i = 0; i < shown; ++i) layout.draw(state, i, i == chosen);

  bool done = shown == 0;
  while (!done) {
    const KeyCode key = readKeyCode();
    answer = upperChar(key);
    const int before = chosen;
    switch (key) {
      case Key::Enter:
        answer = hotKey(chosen);
        done = true;
        break;
      case Key::Esc:
      case Key::F10:
        done = true;
        break;
      case Key::Up:
      case Key::Left:
        chosen = chosen == 0 ? shown - 1 : chosen - 1;
        break;
      case Key::Down:
      case Key::Right:
        chosen = chosen == shown - 1 ? 0 : chosen + 1;
        break;
      case Key::Home:
      case Key::PgUp:
        chosen = 0;
        break;
      case Key::End:
      case Key::PgDn:
        chosen = shown - 1;
        break;
      default:
        if (answer >= 'A' && answer <= 'Z') {
          bool hot = false;
          for (int i = 0; i < shown; ++i) hot = hot || hotKey(i) == answer;
          if (hot) {
            done = true;
            break;
          }
        }
        errorBeep();
        break;
    }
    if (!done && chosen != before) {
      layout.draw(state, before, false);
      layout.draw(state, chosen, true);
    }
  }
  for (std::string& choice : state.choiceTable) choice.clear();
  closeBox(save, 4, 8, right, bottom, true);
  useStandardHighlights();
}

bool isArchiveName(std::string_view text) {
  const std::string lower = lowerCase(text);
  for (const char* ext : {".zip", ".lzh", ".arj", ".pak", ".exe"})
    if (lower.find(ext) != std::string::npos) return true;
  return false;
}

void openOrView(AkyState& state) {
  ArchiveContext& context = state.context;
  const std::string& member = context.selectedMember;
  if (member.empty()) return;
  if (context.level == 1 &&
      (isArchiveName(lastFour(member)) || isMultiArchiveName(member))) {
    openInnerArchive(state);
    return;
  }
  context.nestedOpened = false;
  // At the second level no archive of the open one's kind is opened, and a
  // member that would land on the open archive's own copy (a self-extracting
  // archive inside itself) is refused the same way rather than overwritten.
  if (context.level == 2 &&
      (endsWithIgnoringCase(member, kindExtension(state, context.kind)) ||
       copyNameOf(member) == pathPart(2, context.archivePath))) {
    showMessage(state, "Can only view compressed files to the second level");
    return;
  }
  viewMember(state);
}

void viewMember(AkyState& state) {
  const std::string member = state.context.selectedMember;
  const std::string copy = copyNameOf(member);
  std::string failure = extractToTemp(state, member);
  if (failure.empty()) {
    enterChildScreen(state);
    const int result = runCommand(viewCommand(state, copy));
    leaveChildScreen(state);
    if (result != 0)
      failure = accessMessage(expandHome(state, state.settings.viewerPath));
  }
  if (!failure.empty()) showMessage(state, failure);
  if (!copy.empty() && copy != "." && copy != "..") deleteTempFile(state, copy);
}

void openInnerArchive(AkyState& state) {
  ArchiveContext& context = state.context;
  const std::string member = context.selectedMember;
  const std::string copy = copyNameOf(member);
  const std::string failure = extractToTemp(state, member);
  if (!failure.empty()) {
    context.nestedOpened = false;
    showMessage(state, failure);
    return;
  }
  context.outerArchivePath = context.archivePath;
  context.level = 2;
  context.nestedOpened = true;
  context.archivePath = placeInnerCopy(state, member, copy);
  context.innerMember = member;
  context.outerKind = context.kind;
  // The copy's path, not only its name: a name that tells no kind is
  // decided by the copy's contents.
  context.kind = kindOf(state, context.archivePath);
  state.quitRequested = true;
}

void extractTaggedEntries(AkyState& state) {
  const std::string failure =
      walkTagged(state, [&](const std::string& member) -> std::string {
        if (wouldReplaceOpenArchive(state, member))
          return "Unable to extract " + copyNameOf(member) +
                 " over the open archive";
        return runArchiver(state,
                           extractCommand(state, state.startDir, member));
      });
  if (!failure.empty()) showMessage(state, failure);
}

void deleteTaggedEntries(AkyState& state) {
  const std::string failure = walkTagged(state, [&](const std::string& member) {
    return runArchiver(state, deleteCommand(state, member));
  });
  if (!failure.empty()) showMessage(state, failure);
}
