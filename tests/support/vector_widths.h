// Runs a test body once with the 32-byte AVX2 scans (where the processor
// has them) and once with the plain ones, so that both forms of every
// vector scan are held against the same models in every build.
#pragma once

#include <gtest/gtest.h>

#include "console/line_scan.h"

template <typename Body>
void withEachVectorWidth(Body body) {
  const bool saved = avx2Scans();
  for (bool wide : {true, false}) {
    setAvx2Scans(wide);
    SCOPED_TRACE(wide ? "32-byte scans" : "plain scans");
    body();
  }
  setAvx2Scans(saved);
}
