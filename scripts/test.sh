#!/usr/bin/env bash
# test.sh: sets up, builds and runs every test, in the normal build and in
# the address and undefined-behaviour sanitizer build, with a short fuzz run
# between them (KV_SKIP_SANITIZE=1 and KV_SKIP_FUZZ=1 skip those).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Nothing tracked may reach outside the clone (a folder beside it, a path
# climbing out of the source root).
"$root/scripts/check_self_contained.sh"
jobs=$(nproc)
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=ON
(cd "$root/build" && ctest --output-on-failure -j "$jobs")
# A short run of every fuzz target on its corpus and past findings.
if [[ "${KV_SKIP_FUZZ:-}" != 1 ]]; then
  "$root/scripts/fuzz.sh" --ci
fi
if [[ "${KV_SKIP_SANITIZE:-}" != 1 ]]; then
  "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON -DKV_WERROR=ON
  (cd "$root/build-sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
fi
