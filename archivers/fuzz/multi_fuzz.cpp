// LIBARC.EXE's listing, extraction and delete on damaged archives of every
// format it reads: a listing is whole (both rulers, as the viewer reads it)
// or an error alone; an extraction leaves at most one regular file in the
// target folder and nothing anywhere else; a delete either succeeds, with
// the member gone and the archive readable, or leaves the archive byte for
// byte as it was; nothing is ever left beside the archive.
//
// Input: a byte choosing the operation and the member, then the archive.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archivers/bridge.h"
#include "archivers/bridge_testing.h"
#include "archivers/fuzz/fuzz_input.h"
#include "archivers/scratch_dir.h"
#include "archivers/viewer_listing_testing.h"

namespace {

std::string folder;

// The names in dir with their types; everything in out is removed after.
std::vector<std::pair<std::string, unsigned char>> entriesOf(
    const std::string& dir) {
  std::vector<std::pair<std::string, unsigned char>> names;
  DIR* d = opendir(dir.c_str());
  if (!d) std::abort();
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
      names.push_back({e->d_name, e->d_type});
  closedir(d);
  return names;
}

int run(BridgeCommand cmd, std::string& output) {
  cmd.program = "LIBARC.EXE";
  return runBridgeCommand(cmd, output);
}

// The listing of the archive: its member lines' stored names, or nothing
// with ok false on an error.
std::vector<std::string> listing(const std::string& archive, bool& ok) {
  BridgeCommand cmd;
  cmd.op = BridgeOp::List;
  cmd.archive = archive;
  std::string output;
  ok = run(cmd, output) == 0;
  ListingRead read = readListingFields(ListingStyle::Multi, output);
  std::vector<std::string> names;
  if (!ok) {
    if (read.headerFound) fail("a failed listing has member lines", output);
    return names;
  }
  if (!read.headerFound || !read.trailerFound)
    fail("the listing is not whole", output);
  for (const ListingFields& f : read.entries) {
    if (!f.hasStoredName) fail("a member line without its name", output);
    names.push_back(f.storedName);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGXFSZ, SIG_IGN);
  static ScratchDir dir;
  if (dir.path.empty()) std::abort();
  folder = dir.path;
  mkdir((folder + "/archive").c_str(), 0700);
  mkdir((folder + "/out").c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned op = data[0];
  const std::string archive = folder + "/archive/a.bin";
  const std::string out = folder + "/out";
  writeBytes(archive, data + 1, size - 1);
  bool readable = false;
  std::vector<std::string> names = listing(archive, readable);
  if (!readable || names.empty()) return 0;
  const std::string& member = names[(op / 2) % names.size()];
  std::string output;
  BridgeCommand cmd;
  cmd.archive = archive;
  cmd.member = member;
  if (op % 2 == 0) {
    cmd.op = BridgeOp::Extract;
    cmd.targetDir = out;
    run(cmd, output);
    auto made = entriesOf(out);
    if (made.size() > 1) fail("an extraction made more than one file", output);
    for (const auto& [name, type] : made) {
      if (type != DT_REG)
        fail("an extraction made something not a file", output);
      unlink((out + "/" + name).c_str());
    }
  } else {
    const std::string before = readFile(archive);
    cmd.op = BridgeOp::Delete;
    int rc = run(cmd, output);
    if (rc != 0 && readFile(archive) != before)
      fail("a failed delete changed the archive", output);
    if (rc == 0) {
      bool ok = false;
      std::vector<std::string> after = listing(archive, ok);
      if (!ok) fail("the archive after a delete cannot be read", output);
      if (after.size() >= names.size())
        fail("a delete left every member", output);
    }
  }
  auto beside = entriesOf(folder + "/archive");
  if (beside.size() != 1 || beside[0].first != "a.bin")
    fail("files were left beside the archive", output);
  if (entriesOf(folder).size() != 2) fail("a file outside the folders", output);
  return 0;
}
