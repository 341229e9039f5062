/*
 * Acts as one of several archiver programs, picked by the name it was run under: archiverName maps
 * argv0 to a program name, parseBridgeCommand turns that program's switch and arguments into a
 * BridgeCommand, and runBridgeCommand sends it to list, extract, remove or update with the
 * ArchiveFormat the name selects. Members are read through the format. A delete or update writes a
 * whole new archive into a temporary file beside the old one, checks it, and only then renames it
 * over the archive. An extract is committed the same way. Messages collect in out, and each
 * command returns 0 on success or 1 on failure.
 */
#include "archivers/bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>

#include "archivers/archive_format.h"
#include "archivers/atomic_file.h"
#include "archivers/libarchive_format.h"
#include "archivers/name_match.h"
#include "archivers/rewrite_check.h"

namespace {

// The names archiverName accepts; the upper-cased base name of argv0 must equal one of these, with
// or without its ".EXE".
const char* const archiverNames[] = {"PKZIP.EXE", "PKUNZIP.EXE", "LHA.EXE",
                                     "ARJ.EXE",   "PAK.EXE",     "LIBARC.EXE"};

// PKZIP.EXE, PKUNZIP.EXE and any unlisted name all fall to zipFormat; LIBARC.EXE never gets here,
// because runBridgeCommand sends it to runMultiCommand first.
const ArchiveFormat& formatFor(const std::string& program) {
  if (program == "LHA.EXE") return lzhFormat;
  if (program == "ARJ.EXE") return arjFormat;
  if (program == "PAK.EXE") return pakFormat;
  return zipFormat;
}

// Only ASCII a–z are changed, so the result does not depend on the locale, and other bytes pass
// through as they are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string errnoText() { return std::strerror(errno); }

// An update's optional last argument, "--member=NAME": the stored name of
// the member the file replaces (or is added as).
const std::string memberSwitch = "--member=";

// At least one character must follow the "=": a bare "--member=" is not an option, so
// parseBridgeCommand rejects it as a fourth argument.
bool memberOption(const std::string& arg) {
  return arg.size() > memberSwitch.size() &&
         arg.compare(0, memberSwitch.size(), memberSwitch) == 0;
}

// The member whose stored name is name, given as the listing gives it or as
// it is stored; no other match counts.
std::optional<std::size_t> exactMember(const std::vector<Member>& members,
                                       const std::string& name) {
  // The stored form of the name is tried against every member before the name as given, so a
  // stored-form match wins over a literal one; directories never match.
  for (const std::string& wanted : {storedNameOf(name), name})
    for (std::size_t i = 0; i < members.size(); ++i)
      if (!members[i].isDirectory && members[i].name == wanted) return i;
  return std::nullopt;
}

// Splits PAK's "DIR/MEMBER" target into the directory and the member name.
void splitPakTarget(const std::string& target, BridgeCommand& cmd) {
  // For example, "out/docs/a.txt" gives targetDir "out/docs" and member "a.txt", "/a.txt" gives
  // "/" and "a.txt", and "a.txt" gives "." and "a.txt".
  std::size_t slash = target.find_last_of('/');
  if (slash == std::string::npos) {
    cmd.targetDir = ".";
    cmd.member = target;
  } else {
    cmd.targetDir = slash == 0 ? "/" : target.substr(0, slash);
    cmd.member = target.substr(slash + 1);
  }
}

// Lists the archive as it is read. A first pass checks every header without
// keeping anything, so that a damaged archive gives its error alone, never a
// listing cut short; the second writes the lines.
int list(const ArchiveFormat& fmt, const BridgeCommand& cmd, std::string& out,
         const ListingWriter::Sink& sink) {
  if (!isArchiveFile(cmd.archive, out)) return 1;
  std::string error;
  if (!fmt.forEachMember(
          cmd.archive, [](const Member&) {}, error)) {
    out += "Cannot read " + std::string(fmt.name) + " archive " + cmd.archive +
           ": " + error + "\n";
    return 1;
  }
  ListingWriter writer(fmt.style, cmd.archive, sink);
  if (!fmt.forEachMember(
          cmd.archive, [&writer](const Member& m) { writer.add(m); }, error)) {
    // The writer is finished even when the second pass fails, so the listing it had begun is
    // closed off before the error is reported.
    writer.finish();
    out += "Cannot read " + std::string(fmt.name) + " archive " + cmd.archive +
           ": " + error + "\n";
    return 1;
  }
  writer.finish();
  return 0;
}

bool readArchive(const ArchiveFormat& fmt, const std::string& archive,
                 std::vector<Member>& members, std::string& out) {
  if (!isArchiveFile(archive, out)) return false;
  std::string error;
  if (!fmt.readMembers(archive, members, error)) {
    out += "Cannot read " + std::string(fmt.name) + " archive " + archive +
           ": " + error + "\n";
    return false;
  }
  return true;
}

void setFileTime(int fd, const StampFields& s) {
  // The stamp is read as local time; tm_isdst -1 lets mktime work out daylight saving itself. If
  // the conversion fails, the file keeps the times it has. On success the access and modification
  // times are both set to the same whole second.
  struct tm tm = tmFromStamp(s);
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return;
  struct timespec times[2] = {{t, 0}, {t, 0}};
  futimens(fd, times);
}

int extract(const ArchiveFormat& fmt, BridgeCommand cmd, std::string& out) {
  std::vector<Member> members;
  if (!readArchive(fmt, cmd.archive, members, out)) return 1;
  if (!cmd.folderAndMember.empty()) {
    // The parse-time split of PAK's "DIR/MEMBER" is redone here with the archive's members and a
    // test for existing directories, so splitFolderAndMember decides where the directory ends;
    // trailing slashes are then trimmed, leaving "/" as it is.
    std::tie(cmd.targetDir, cmd.member) = splitFolderAndMember(
        members, cmd.folderAndMember, [](const std::string& dir) {
          struct stat st;
          return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        });
    while (cmd.targetDir.size() > 1 && cmd.targetDir.back() == '/')
      cmd.targetDir.pop_back();
  }
  std::vector<std::size_t> found = matchMembers(members, cmd.member);
  // Of all matches, the first one that is not a directory is extracted; when only directories
  // match, it counts as no member.
  std::size_t which = members.size();
  for (std::size_t f : found)
    if (!members[f].isDirectory) {
      which = f;
      break;
    }
  if (which == members.size()) {
    out += "No member " + cmd.member + " in " + cmd.archive + "\n";
    return 1;
  }
  const Member& m = members[which];
  // A member whose name safeOutputName rejects is not written at all.
  std::optional<std::string> name = safeOutputName(m.name);
  if (!name) {
    out += "Refusing to extract " + listedName(m.name) + ": not a file name\n";
    return 1;
  }
  struct stat st;
  if (stat(cmd.targetDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    out += "No directory " + cmd.targetDir + "\n";
    return 1;
  }
  // Joining with "/" directly would give "//name" for the root directory, so the root contributes
  // an empty prefix.
  std::string target =
      (cmd.targetDir == "/" ? std::string() : cmd.targetDir) + "/" + *name;
  TempFile temp;
  std::string error;
  // No real name is asked for, since extractMember writes only through temp.fd.
  if (!createTempBeside(target, temp, error)) {
    out += error + "\n";
    return 1;
  }
  if (!fmt.extractMember(cmd.archive, members, which, temp.fd, error)) {
    discardTemp(temp);
    out += "Cannot extract " + listedName(m.name) + ": " + error + "\n";
    return 1;
  }
  // The member's date is set on the temporary file so the file appears with it at the rename; the
  // commit passes durable false, so nothing is flushed.
  setFileTime(temp.fd, m.stamp);
  // The rename puts a new file at the target: an existing file is replaced,
  // and a symbolic link there is replaced itself, never written through.
  if (!commitTemp(temp, target, defaultFileMode(), error, false)) {
    out += error + "\n";
    return 1;
  }
  out += "Extracted " + listedName(m.name) + " to " + target + "\n";
  return 0;
}

// Writes the new archive with rewrite, checks it with check and only then
// puts it in the old one's place.
template <typename Rewrite, typename Check>
int rewriteArchive(const ArchiveFormat& fmt, const std::string& archive,
                   const struct stat& st, std::string& out, Rewrite rewrite,
                   Check check) {
  TempFile temp;
  std::string error;
  // A format whose writer needs a real path to work beside gets a named temporary file instead of
  // an unnamed one.
  if (!createTempBeside(archive, temp, error, fmt.rewritesBesideNewPath)) {
    out += error + "\n";
    return 1;
  }
  // rewrite and check get temp.path, which for an unnamed file is its /proc/self/fd/N path.
  if (!rewrite(temp.path, error)) {
    discardTemp(temp);
    out += error + "\nArchive " + archive + " not changed\n";
    return 1;
  }
  if (!check(temp.path, error)) {
    discardTemp(temp);
    out += "The rewritten archive is wrong: " + error + "\nArchive " +
           archive + " not changed\n";
    return 1;
  }
  // The old archive's permission bits, set-id and sticky bits included (07777), go to the new
  // file.
  if (!commitTemp(temp, archive, st.st_mode & 07777, error)) {
    out += error + "\nArchive " + archive + " not changed\n";
    return 1;
  }
  return 0;
}

int remove(const ArchiveFormat& fmt, BridgeCommand cmd, std::string& out) {
  // The path is resolved first, so that a symbolic link to an archive leads to the real file being
  // rewritten.
  cmd.archive = archiveToRewrite(cmd.archive);
  std::vector<Member> members;
  if (!readArchive(fmt, cmd.archive, members, out)) return 1;
  // Unlike extract, every match is deleted, directories included.
  std::vector<std::size_t> found = matchMembers(members, cmd.member);
  if (found.empty()) {
    out += "No member " + cmd.member + " in " + cmd.archive + "\n";
    return 1;
  }
  struct stat st;
  // st from this check carries the archive's mode into rewriteArchive.
  if (!archiveWritable(cmd.archive, st, out)) return 1;
  int rc = rewriteArchive(fmt, cmd.archive, st, out,
                          [&](const std::string& newPath, std::string& error) {
                            return fmt.deleteMembers(cmd.archive, members,
                                                     found, newPath, error);
                          },
                          [&](const std::string& newPath, std::string& error) {
                            return checkDeleted(fmt, members, found, newPath,
                                                error);
                          });
  if (rc == 0)
    for (std::size_t f : found)
      out += "Deleted " + listedName(members[f].name) + "\n";
  return rc;
}

int update(const ArchiveFormat& fmt, BridgeCommand cmd, std::string& out) {
  cmd.archive = archiveToRewrite(cmd.archive);
  struct stat fileSt;
  // Only a regular file can be added; a directory or a missing path is refused before the archive
  // is read.
  if (stat(cmd.file.c_str(), &fileSt) != 0 || !S_ISREG(fileSt.st_mode)) {
    out += "No file " + cmd.file + "\n";
    return 1;
  }
  std::vector<Member> members;
  if (!readArchive(fmt, cmd.archive, members, out)) return 1;
  std::optional<std::size_t> replace;
  std::string storedName;
  // With --member only an exact stored-name match is replaced and anything else is added under
  // that name; without it, memberUpdatedBy picks the member, and a new one is named after the
  // file's last component, so "/tmp/x/readme.txt" is added as "readme.txt".
  if (!cmd.member.empty()) {
    // The viewer names the member to replace by its stored name.
    replace = exactMember(members, cmd.member);
    storedName = replace ? members[*replace].name : storedNameOf(cmd.member);
  } else {
    replace = memberUpdatedBy(members, cmd.file);
    storedName = replace ? members[*replace].name : baseNameOf(cmd.file);
  }
  FileSums sums;
  // The file's sums are taken before rewriting, so checkUpdated can compare the new member with
  // the file as it was read here.
  if (!sumPath(cmd.file, sums)) {
    out += "Cannot read " + cmd.file + ": " + errnoText() + "\n";
    return 1;
  }
  struct stat st;
  if (!archiveWritable(cmd.archive, st, out)) return 1;
  int rc = rewriteArchive(
      fmt, cmd.archive, st, out,
      [&](const std::string& newPath, std::string& error) {
        return fmt.updateMember(cmd.archive, members,
                                replace ? &*replace : nullptr, storedName,
                                cmd.file, newPath, error);
      },
      [&](const std::string& newPath, std::string& error) {
        return checkUpdated(fmt, members, replace ? &*replace : nullptr,
                            storedName, sums, newPath, error);
      });
  // The report uses the stored name, not the file's path.
  if (rc == 0) out += (replace ? "Replaced " : "Added ") + storedName + "\n";
  return rc;
}

}  // namespace

bool isArchiveFile(const std::string& archive, std::string& out) {
  struct stat st;
  if (stat(archive.c_str(), &st) != 0) {
    out += "Archive " + archive + " not found: " + errnoText() + "\n";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    out += archive + " is not a file\n";
    return false;
  }
  return true;
}

// Checks that the archive may be rewritten; the rename would otherwise
// replace a file its owner made read-only.
bool archiveWritable(const std::string& archive, struct stat& st,
                     std::string& out) {
  if (stat(archive.c_str(), &st) != 0) {
    out += "Archive " + archive + " not found: " + errnoText() + "\n";
    return false;
  }
  // The two tests differ: a file with no write bits is refused even for a user for whom access
  // would still allow writing, while access covers ownership, group and other permission rules.
  if ((st.st_mode & 0222) == 0 || access(archive.c_str(), W_OK) != 0) {
    out += "Archive " + archive + " is read-only; not changed\n";
    return false;
  }
  return true;
}

// The file to rewrite: a symbolic link's target (the rename would otherwise
// put a separate file in the link's place and leave the real archive as it
// was). A hard link is replaced like any file: the other names keep the old
// archive, since writing into the shared file in place would give up the
// all-or-nothing replacement.
std::string archiveToRewrite(const std::string& archive) {
  // When realpath fails, the path is kept as given, so the later stat reports the problem.
  char* real = realpath(archive.c_str(), nullptr);
  if (!real) return archive;
  std::string r = real;
  free(real);
  return r;
}

std::string archiverName(const std::string& argv0) {
  std::string base = upper(baseNameOf(argv0));
  for (const char* name : archiverNames) {
    std::string n = name;
    // "lha", "LHA" and "lha.exe" all give "LHA.EXE"; any other name gives an empty string, for
    // which usageText prints the list of accepted names.
    if (base == n || base + ".EXE" == n) return n;
  }
  return {};
}

bool parseBridgeCommand(const std::string& program,
                        const std::vector<std::string>& args,
                        BridgeCommand& cmd) {
  // The command is reset so that nothing from an earlier parse survives a failed one.
  cmd = BridgeCommand{};
  cmd.program = program;
  if (args.empty()) return false;
  // Switches compare case-insensitively, so "-vbn" and "-VBN" are the same; in every accepted form
  // args[1] is the archive.
  std::string sw = upper(args[0]);
  std::size_t n = args.size();
  if (program == "PKZIP.EXE") {
    if (sw == "-VBN" && n == 2) {
      cmd.op = BridgeOp::List;
    } else if (sw == "-D" && n == 3) {
      cmd.op = BridgeOp::Delete;
      cmd.member = args[2];
    } else if (sw == "-U" && (n == 3 || (n == 4 && memberOption(args[3])))) {
      cmd.op = BridgeOp::Update;
      cmd.file = args[2];
      if (n == 4) cmd.member = args[3].substr(memberSwitch.size());
    } else {
      return false;
    }
  } else if (program == "PKUNZIP.EXE") {
    if (sw != "-O" || n != 4) return false;
    cmd.op = BridgeOp::Extract;
    cmd.targetDir = args[2];
    cmd.member = args[3];
  } else if (program == "LHA.EXE" || program == "ARJ.EXE" ||
             program == "PAK.EXE" || program == "LIBARC.EXE") {
    bool pak = program == "PAK.EXE";
    if (sw == "L" && n == 2) {
      cmd.op = BridgeOp::List;
    } else if (sw == "D" && n == 3) {
      cmd.op = BridgeOp::Delete;
      cmd.member = args[2];
    } else if (sw == "U" && (n == 3 || (n == 4 && memberOption(args[3])))) {
      cmd.op = BridgeOp::Update;
      cmd.file = args[2];
      if (n == 4) cmd.member = args[3].substr(memberSwitch.size());
    } else if (sw == "E" && !pak && n == 4) {
      cmd.op = BridgeOp::Extract;
      cmd.targetDir = args[2];
      cmd.member = args[3];
    } else if (sw == "E" && pak && n == 4 && upper(args[3]) == "/WA") {
      cmd.op = BridgeOp::Extract;
      splitPakTarget(args[2], cmd);
      cmd.folderAndMember = args[2];
    } else {
      return false;
    }
  } else {
    return false;
  }
  cmd.archive = args[1];
  if (cmd.op == BridgeOp::Extract) {
    // "DIR/" and "DIR" name the same directory.
    while (cmd.targetDir.size() > 1 && cmd.targetDir.back() == '/')
      cmd.targetDir.pop_back();
    if (cmd.targetDir.empty()) cmd.targetDir = ".";
  }
  // Only an extract needs a member here; the archive must be non-empty for every command.
  return !cmd.archive.empty() &&
         (cmd.op != BridgeOp::Extract || !cmd.member.empty());
}

std::string usageText(const std::string& program) {
  if (program == "PKZIP.EXE")
    return "Usage: PKZIP.EXE -vbn ARCHIVE | -d ARCHIVE MEMBER | -u ARCHIVE "
           "FILE [--member=STORED-NAME]\n";
  if (program == "PKUNZIP.EXE")
    return "Usage: PKUNZIP.EXE -o ARCHIVE DIR MEMBER\n";
  if (program == "PAK.EXE")
    return "Usage: PAK.EXE l ARCHIVE | e ARCHIVE DIR/MEMBER /WA | d ARCHIVE "
           "MEMBER | u ARCHIVE FILE [--member=STORED-NAME]\n";
  // Every other known name uses the lowercase one-letter switches.
  if (!program.empty())
    return "Usage: " + program +
           " l ARCHIVE | e ARCHIVE DIR/ MEMBER | d ARCHIVE MEMBER | u ARCHIVE "
           "FILE [--member=STORED-NAME]\n";
  // An empty program means the name was not recognised.
  return "This program runs as PKZIP.EXE, PKUNZIP.EXE, LHA.EXE, ARJ.EXE, "
         "PAK.EXE or LIBARC.EXE.\n";
}

int runBridgeCommand(const BridgeCommand& cmd, std::string& out,
                     const ListingWriter::Sink& listing) {
  // LIBARC.EXE is handled by runMultiCommand and never uses a single fixed format.
  if (cmd.program == "LIBARC.EXE") return runMultiCommand(cmd, out, listing);
  const ArchiveFormat& fmt = formatFor(cmd.program);
  switch (cmd.op) {
    case BridgeOp::List:
      if (listing) return list(fmt, cmd, out, listing);
      // Without a listing sink, the listing lines are added to out.
      return list(fmt, cmd, out,
                  [&out](std::string_view text) { out += text; });
    case BridgeOp::Extract:
      return extract(fmt, cmd, out);
    case BridgeOp::Delete:
      return remove(fmt, cmd, out);
    case BridgeOp::Update:
      return update(fmt, cmd, out);
  }
  // Reached only when op holds none of the four handled values.
  return 1;
}
