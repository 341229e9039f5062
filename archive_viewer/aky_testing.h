// What the archive viewer's tests share: the console on a 25 x 80 memory
// screen, a fresh folder as the root of drive C (TMPDIR), and a run's state
// with the built-in profiles.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "archive_viewer/aky_state.h"
#include "archive_viewer/profiles.h"
#include "console/memory_backend.h"
#include "console/screen.h"
#include "tests/support/environment.h"
#include "tests/support/temp_tree.h"

class AkyOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    initConsole(backend);
    state.profiles = builtInProfiles();
  }
  void TearDown() override { shutdownConsole(); }

  MemoryBackend backend{25, 80};
  AkyState state;
  TempDir tempRoot_;
  const std::string root_ = tempRoot_.path();
  EnvironmentVariable tmpdir_{"TMPDIR", root_};
};
