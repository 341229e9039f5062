// The bridge's command line: which archiver it stands in for (by the name it
// was started under), which operation, and carrying it out.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "archivers/listing_layout.h"

enum class BridgeOp { List, Extract, Delete, Update };

struct BridgeCommand {
  std::string program;  // "PKZIP.EXE", "PKUNZIP.EXE", "LHA.EXE", "ARJ.EXE",
                        // "PAK.EXE" or "LIBARC.EXE"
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
// Shared by every format's operations: the archive is an existing regular
// file; it may be rewritten (its owner left it writable; st is filled); the
// file a rewrite replaces (a symbolic link's target, so the link stays).
bool isArchiveFile(const std::string& archive, std::string& out);
bool archiveWritable(const std::string& archive, struct stat& st,
                     std::string& out);
std::string archiveToRewrite(const std::string& archive);

int runBridgeCommand(const BridgeCommand& cmd, std::string& out,
                     const ListingWriter::Sink& listing = {});
