// tvx: finds a text in files, without regard to case, and reports every
// line that holds it.
#include <string>
#include <vector>

#include "text_finder/finder.h"

int main(int argc, char** argv) {
  runFinder(std::vector<std::string>(argv + 1, argv + argc));
}
