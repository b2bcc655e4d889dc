#!/usr/bin/env bash
# The test suite: installs what it needs, builds from scratch in build/test and runs every test.
# Extra CMake options may be given in TRAVIX_CMAKE_OPTIONS (the CI uses it for sanitizers) and
# the build folder in TRAVIX_BUILD_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" ${TRAVIX_EXTRA_PACKAGES:-}
build="${TRAVIX_BUILD_DIR:-$root/build/test}"
rm -rf "$build"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja ${TRAVIX_CMAKE_OPTIONS:-}
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${TRAVIX_CTEST_OPTIONS:-}
