// Runs the walk and the search of every file it hands over, and feeds the
// hits to the report in the order of the walk. With more than one thread the
// files are searched side by side while the report stays exactly as one
// thread would write it.
#pragma once

#include <string>

#include "text_finder/file_search.h"
#include "text_finder/options.h"
#include "text_finder/report.h"

struct SearchSetup {
  FinderOptions options;
  std::string currentDir;
  LineEnds lineEnds = LineEnds::any;
  int threads = 1;  // searching threads; 1 searches on the calling thread
  // The file the report is written to, when it is one: never searched.
  bool hasOutputFile = false;
  FileIdentity outputFile;
};

// Returns when the walk is over or the user cancelled (report.cancelled).
void runSearch(const SearchSetup& setup, Report& report);

// Searching threads worth starting on this machine.
int defaultSearchThreads();
