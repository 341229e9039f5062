// Delete and update as the viewer runs them, on archives of every format
// with any damage: each run either does what was asked (the reader finds
// every member but the deleted one as it was, or the file stored under its
// name with the others unchanged) or reports a failure and leaves the
// archive byte for byte as it was, and leaves no file beside it.
//
// Input: a byte choosing the format, a byte choosing the operation and the
// member, then the archive.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archivers/archive_format.h"
#include "archivers/bridge.h"
#include "archivers/bridge_testing.h"
#include "archivers/fuzz/fuzz_input.h"
#include "archivers/byte_file.h"
#include "archivers/child_process.h"
#include "archivers/name_match.h"
#include "archivers/scratch_dir.h"

namespace {

struct Kind {
  const char* program;
  const ArchiveFormat* format;
  bool crc32;
};
const Kind kinds[] = {{"PKZIP.EXE", &zipFormat, true},
                      {"LHA.EXE", &lzhFormat, false},
                      {"ARJ.EXE", &arjFormat, true},
                      {"PAK.EXE", &pakFormat, false}};

std::string folder;  // a private folder for the archive and the file

bool same(const Member& a, const Member& b) {
  return a.name == b.name && a.size == b.size && a.crc == b.crc &&
         a.isDirectory == b.isDirectory;
}

// The names in the archive's folder, which must be only the archive.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) std::abort();
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
      names.push_back(e->d_name);
  closedir(d);
  return names;
}

std::optional<std::size_t> firstFileNamed(const std::vector<Member>& members,
                                          const std::string& name) {
  for (std::size_t i = 0; i < members.size(); ++i)
    if (!members[i].isDirectory && members[i].name == name) return i;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // As the bridge's main does: a file-size limit is a write error.
  std::signal(SIGXFSZ, SIG_IGN);
  // A tool spinning on damaged data is stopped in seconds, not minutes.
  setenv("KV_ARCHIVER_TIMEOUT", "3", 0);
  static ScratchDir dir;
  if (dir.path.empty()) std::abort();
  folder = dir.path;
  mkdir((folder + "/archive").c_str(), 0700);
  mkdir((folder + "/file").c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const Kind& kind = kinds[data[0] % 4];
  const unsigned op = data[1];
  const std::string archive = folder + "/archive/a.arc";
  writeBytes(archive, data + 2, size - 2);
  const std::string before = readFile(archive);
  std::vector<Member> members;
  std::string error;
  bool readable = kind.format->readMembers(archive, members, error);

  BridgeCommand cmd;
  cmd.program = kind.program;
  cmd.archive = archive;
  std::vector<bool> gone(members.size(), false);
  std::string storedName, contents;
  if (op % 2 == 0) {
    cmd.op = BridgeOp::Delete;
    // As the viewer names a member: its listed name.
    cmd.member = readable && !members.empty()
                     ? listedName(members[(op / 2) % members.size()].name)
                     : "NAME.TXT";
    if (readable)
      for (std::size_t r : matchMembers(members, cmd.member)) gone[r] = true;
  } else {
    cmd.op = BridgeOp::Update;
    // The file: a slice of the input, so its size and contents vary too.
    std::size_t n = std::min<std::size_t>(size - 2, (op / 4) * 37 % 700);
    contents.assign(reinterpret_cast<const char*>(data + 2), n);
    cmd.file = folder + "/file/NEW.TXT";
    writeBytes(cmd.file, data + 2, n);
    std::optional<std::size_t> replaced;
    std::size_t k = members.empty() ? 0 : (op / 4) % members.size();
    // As the viewer names the member it replaces: by its stored name (a
    // name that is empty cannot be given so; the plain form is used). A
    // name several members hold names the first file among them, the one
    // extraction gives too.
    if ((op / 2) % 2 == 1 && readable && !members.empty() &&
        !members[k].name.empty()) {
      cmd.member = listedName(members[k].name);
      storedName = members[k].name;
      replaced = firstFileNamed(members, storedName);
    } else {
      replaced = memberUpdatedBy(members, cmd.file);
      storedName = replaced ? members[*replaced].name : "NEW.TXT";
    }
    if (replaced) gone[*replaced] = true;
  }

  std::string output;
  int rc = runBridgeCommand(cmd, output);
  if (entriesOf(folder + "/archive") != std::vector<std::string>{"a.arc"})
    fail("files were left beside the archive", output);
  if (rc != 0) {
    if (readFile(archive) != before)
      fail("a failed operation changed the archive", output);
    return 0;
  }
  if (!readable) fail("an unreadable archive was changed", output);
  std::vector<Member> after;
  if (!kind.format->readMembers(archive, after, error))
    fail("the changed archive cannot be read: " + error, output);
  std::vector<Member> others;
  for (std::size_t i = 0; i < members.size(); ++i)
    if (!gone[i]) others.push_back(members[i]);
  // Whether after, without its member at skip (none: npos), is others.
  auto othersKept = [&](std::size_t skip) {
    std::size_t j = 0;
    for (const Member& m : others) {
      if (j == skip) ++j;
      if (j >= after.size() || !same(m, after[j])) return false;
      ++j;
    }
    if (j == skip) ++j;
    return j == after.size();
  };
  if (cmd.op == BridgeOp::Delete) {
    if (!othersKept(std::string::npos))
      fail("the members but the deleted ones did not stay as they were",
           output);
    return 0;
  }
  uint32_t crc = kind.crc32 ? crc32Update(0, contents.data(), contents.size())
                            : crc16Update(0, contents.data(), contents.size());
  for (std::size_t j = 0; j < after.size(); ++j)
    if (after[j].name == storedName && othersKept(j)) {
      if (after[j].size != contents.size() || after[j].crc != crc)
        fail("the updated member does not hold the file", output);
      return 0;
    }
  fail("the other members did not stay as they were, or the file is missing",
       output);
}
