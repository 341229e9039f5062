// The bridge's command line: which archiver it stands in for (by the name it
// was started under), which operation, and carrying it out.
#pragma once

#include <string>
#include <vector>

#include "archivers/listing_layout.h"

enum class BridgeOp { List, Extract, Delete, Update };

struct BridgeCommand {
  std::string
      program;  // "PKZIP.EXE", "PKUNZIP.EXE", "LHA.EXE", "ARJ.EXE" or "PAK.EXE"
  BridgeOp op = BridgeOp::List;
  std::string archive;
  std::string targetDir;  // extract only
  // Extract and delete; for an update, the stored name given with
  // "--member=" (empty without it).
  std::string member;
  // PAK's extract names folder and member in one argument, which can only
  // be split once the member names are known.
  std::string folderAndMember;
  std::string file;  // update only
};

// The archiver name a program path stands for ("" when it is none of them).
std::string archiverName(const std::string& argv0);

// Parses the arguments after the program name; false for anything that is
// not one of the archiver's command forms.
bool parseBridgeCommand(const std::string& program,
                        const std::vector<std::string>& args,
                        BridgeCommand& cmd);

std::string usageText(const std::string& program);

// Carries out the command, writing any message to out, and the listing to
// the listing sink as it is made (to out when there is none). Returns the
// exit code: 0 done, 1 failed.
int runBridgeCommand(const BridgeCommand& cmd, std::string& out,
                     const ListingWriter::Sink& listing = {});
