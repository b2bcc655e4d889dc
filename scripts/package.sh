#!/usr/bin/env bash
# Builds the Debian package (travix_VERSION_ARCH.deb) with CPack in the release build folder
# that scripts/run.sh uses, and prints its path. Install it with: sudo apt install ./travix_*.deb
# TRAVIX_BUILD_DIR picks another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# dpkg-shlibdeps (dpkg-dev) and file let CPack read the package's dependencies off the binaries.
bash "$root/scripts/setup.sh" dpkg-dev file
build="${TRAVIX_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAVIX_TESTS=OFF -DTRAVIX_BENCH=OFF >/dev/null
cmake --build "$build" -j "${TRAVIX_JOBS:-$(nproc)}" >/dev/null
rm -f "$build"/travix_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || { (cd "$build" && cpack -G DEB); exit 1; }
ls "$build"/travix_*.deb
