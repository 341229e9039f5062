#!/usr/bin/env bash
# run.sh [PROGRAM [ARGS...]]: sets up, builds and starts one of the programs
# (tvx, lvx or aky); without arguments shows tvx searching this repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
if (($# == 0)); then
  set -- tvx "$root/*.cpp" main /S
fi
prog=$1; shift
exec "$root/build/bin/$prog" "$@"
