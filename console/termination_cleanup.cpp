#include "console/termination_cleanup.h"

#include <signal.h>

#include <cstring>

#include "console/tree_removal.h"

namespace {

// A signal can end the program anywhere, so the path is kept in a fixed
// buffer that is marked unusable while it changes.
char folderPath[4096];
volatile sig_atomic_t folderSet = 0;
bool installed = false;
struct sigaction previousTerm, previousHangUp;

void onTermination(int signal) {
  if (folderSet) {
    folderSet = 0;
    removeTree(folderPath);
  }
  const struct sigaction& previous =
      signal == SIGTERM ? previousTerm : previousHangUp;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void install() {
  struct sigaction action {};
  action.sa_handler = onTermination;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaction(SIGTERM, &action, &previousTerm);
  sigaction(SIGHUP, &action, &previousHangUp);
  installed = true;
}

}  // namespace

void removeOnTermination(std::string_view folder) {
  folderSet = 0;
  if (folder.empty() || folder.size() >= sizeof folderPath) return;
  if (!installed) install();
  std::memcpy(folderPath, folder.data(), folder.size());
  folderPath[folder.size()] = '\0';
  folderSet = 1;
}
