// One folder that goes when SIGTERM or SIGHUP (a closed terminal) ends the
// program: the folder is removed (console/tree_removal.h), then the handler
// that was there before, normally the console's that gives the terminal
// back, takes over; without one the program ends by the same signal.
#pragma once

#include <string_view>

// Makes folder the one to remove, or with an empty folder forgets it. The
// first call installs the handler, so it is to be made after the console
// has started.
void removeOnTermination(std::string_view folder);
