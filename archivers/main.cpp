// The archiver bridge: installed as PKZIP.EXE, PKUNZIP.EXE, LHA.EXE, ARJ.EXE
// and PAK.EXE, it does what the archive viewer asks of those programs on
// real archives.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archivers/bridge.h"
#include "archivers/child_process.h"
#include "archivers/scratch_dir.h"

int main(int argc, char** argv) {
  // A reader that goes away (a closed pipe) must give an error, not a kill
  // in the middle of rewriting an archive.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit: a write past it fails with EFBIG and is
  // reported like a full disk, with nothing left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  endChildrenWithBridge();
  // The tools run inside a scratch folder and use TMPDIR themselves (arc
  // does), so a relative one is made absolute for them and for the bridge.
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && *tmp != '/')
    setenv("TMPDIR", absolutePath(tmp).c_str(), 1);
  std::string program = archiverName(argc > 0 ? argv[0] : "");
  std::vector<std::string> args(argv + 1, argv + argc);
  BridgeCommand cmd;
  if (program.empty() || !parseBridgeCommand(program, args, cmd)) {
    std::fputs(usageText(program).c_str(), stdout);
    return 2;
  }
  // With TZ unset the C library looks at /etc/localtime again for every
  // time it converts (thousands of stat calls for a large archive); naming
  // the same zone once spares that.
  if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
  removeStaleScratch();
  std::string out;
  bool written = true;
  int rc = runBridgeCommand(cmd, out, [&written](std::string_view text) {
    written = written &&
              std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  });
  std::fwrite(out.data(), 1, out.size(), stdout);
  if ((std::fflush(stdout) != 0 || !written) && rc == 0) rc = 1;
  return rc;
}
