#!/usr/bin/env bash
# package.sh [BUILD_DIR]: builds the Debian package from this checkout with
# CPack, in its own release build (default: build-package), and shows what
# dpkg-deb says about it. Prints the package's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-package}
jobs=${KV_JOBS:-2}

"$root/scripts/setup.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DKV_WERROR=ON \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
# Only what the package holds: the tests are not needed for it, and the
# install step does not ask for them.
cmake --build "$dir" -j "$jobs" --target installed_programs
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
echo "$deb"
