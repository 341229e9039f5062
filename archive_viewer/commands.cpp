/*
 * Builds the argument vectors for the archivers and the viewer, one element per argument, from the
 * kind's profile and the settings, and runs them. programPath joins a kind's folder setting, with
 * a leading "&" turned into the home directory by expandHome, to the profile's program name; each
 * builder then adds the trimmed switches, the archive path and the member or target. runArchiver
 * makes the temporary directory first and turns how the child ended into the text shown to the
 * user. enterChildScreen and leaveChildScreen go in pairs, the second restoring what the first
 * kept in childScreenSave.
 */
#include "archive_viewer/commands.h"

#include "archive_viewer/messages.h"
#include "archive_viewer/temp_dir.h"
#include "console/boxes.h"
#include "console/screen.h"
#include "console/strings.h"

namespace {

// A switch is one argument: the blanks around it only separated it from its
// neighbours on a command line.
void addSwitch(std::vector<std::string>& args, std::string_view text) {
  // An empty or all-blank switch adds no argument at all, rather than an empty one.
  std::string word = trim(text);
  if (!word.empty()) args.push_back(word);
}

// The target of an extraction, DIR and MEMBER joined as the kind's separator
// says: " " gives two arguments, "\ " the directory with its slash and then
// the member, "\" one path.
void addTarget(std::vector<std::string>& args, const ArchiverProfile& p,
               std::string_view dir, std::string_view member) {
  std::string withSlash = withBackslash(dir);
  if (p.targetSeparator == " ") {
    // The size check keeps the root "/" whole instead of cutting it to an empty string.
    std::string bare = withSlash.size() > 1
                           ? withSlash.substr(0, withSlash.size() - 1)
                           : withSlash;
    args.push_back(bare);
    args.emplace_back(member);
  } else if (p.targetSeparator == "\\ ") {
    args.push_back(withSlash);
    args.emplace_back(member);
  } else {
    args.push_back(withSlash + std::string(member));
  }
}

}  // namespace

std::string expandHome(const AkyState& state, std::string_view text) {
  // Only a leading "&" is replaced; homeDir ends in "/", so "&LVX.EXE" becomes "/opt/aky/LVX.EXE"
  // while "x&" stays as it is.
  if (!text.empty() && text.front() == '&')
    return state.homeDir + std::string(text.substr(1));
  return std::string(text);
}

std::string programPath(const AkyState& state, ArchiveKind kind,
                        bool extractor) {
  // kind indexes profiles, and up to kindCount also programDir, with no check, so it must lie in
  // 1..kindTotal.
  const ArchiverProfile& p = state.profiles[kind];
  // The fifth archiver has no folder setting: it lives beside the viewer.
  return expandHome(state, kind <= kindCount ? state.settings.programDir[kind]
                                             : std::string("&")) +
         (extractor ? p.extractor : p.maintainer);
}

std::vector<std::string> listCommand(const AkyState& state) {
  const AkyState& s = state;
  std::vector<std::string> args{programPath(s, s.context.kind, false)};
  addSwitch(args, s.profiles[s.context.kind].listSwitch);
  args.push_back(s.context.archivePath);
  return args;
}

std::vector<std::string> extractCommand(const AkyState& state,
                                        std::string_view targetDir,
                                        std::string_view member) {
  const ArchiverProfile& p = state.profiles[state.context.kind];
  std::vector<std::string> args{programPath(state, state.context.kind, true)};
  addSwitch(args, p.extractSwitch);
  args.push_back(state.context.archivePath);
  addTarget(args, p, targetDir, member);
  addSwitch(args, p.extractSuffix);
  return args;
}

std::vector<std::string> viewCommand(const AkyState& state,
                                     std::string_view member) {
  return {expandHome(state, state.settings.viewerPath),
          tempCopyPath(state, member)};
}

std::vector<std::string> deleteCommand(const AkyState& state,
                                       std::string_view member) {
  const ArchiverProfile& p = state.profiles[state.context.kind];
  std::vector<std::string> args{programPath(state, state.context.kind, false)};
  addSwitch(args, p.deleteSwitch);
  args.push_back(state.context.archivePath);
  args.emplace_back(member);
  return args;
}

std::vector<std::string> updateCommand(const AkyState& state,
                                       std::string_view innerCopyPath) {
  // The update writes into the outer archive, so program, switch and path all come from the outer
  // kind and outer path, not from the archive now open.
  ArchiveKind outer = state.context.outerKind;
  std::vector<std::string> args{programPath(state, outer, false)};
  addSwitch(args, state.profiles[outer].updateSwitch);
  args.push_back(state.context.outerArchivePath);
  args.emplace_back(innerCopyPath);
  // The bridge replaces the member of exactly this stored name; the copy's
  // path alone cannot tell "inner.zip" from "../inner.zip".
  if (!state.context.innerMember.empty())
    args.push_back("--member=" + state.context.innerMember);
  return args;
}

std::string runArchiver(AkyState& state,
                        const std::vector<std::string>& command) {
  // A temporary directory that cannot be made ends the run through fatalError instead of returning
  // a message.
  if (!ensureTempDir(state)) fatalError(state, FatalError::tempDirNotMade);
  ChildExit exit;
  // A nonzero result from runCaptured is taken as the program not starting, and exit is then not
  // consulted.
  if (runCaptured(command, state.tempDir, exit) != 0)
    return "Unable to access " + command.front();
  return archiverFailure(command.front(), exit);
}

std::string archiverFailure(std::string_view program, const ChildExit& exit) {
  if (!exit.failed()) return {};
  // The archiver's own last line wins; failing that, the text names the program through pathPart
  // and gives the signal if one ended it, else the exit code.
  if (!exit.lastLine.empty()) return exit.lastLine;
  const std::string name = pathPart(2, program);
  if (exit.signal != 0)
    return name + " was ended by signal " + numberText(exit.signal);
  return name + " failed with exit code " + numberText(exit.code);
}

void enterChildScreen(AkyState& state) {
  int rows = screenRows(), columns = screenColumns();
  // openBox over the whole screen keeps its contents in childScreenSave for leaveChildScreen;
  // without memory for that copy the run ends with noMemoryForScreen.
  if (!openBox(state.childScreenSave, 1, 1, columns, rows, "", 0, 0, false,
               false))
    fatalError(state, FatalError::noMemoryForScreen);
  fillArea(1, 1, columns, rows, 0x00);
  placeCursor(1, 1);
}

void leaveChildScreen(AkyState& state) {
  int rows = screenRows(), columns = screenColumns();
  // The child's output is wiped before closeBox puts back the saved screen over the same
  // whole-screen rectangle.
  fillArea(1, 1, columns, rows, 0x00);
  closeBox(state.childScreenSave, 1, 1, columns, rows, false);
}
