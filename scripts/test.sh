#!/usr/bin/env bash
# The test suite: installs what it needs, builds from scratch in build/test and runs every test,
# then says how long the build and the tests took.
# Extra CMake options may be given in TRAVIX_CMAKE_OPTIONS (the CI uses it for sanitizers) and
# the build folder in TRAVIX_BUILD_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/timing.sh"
# sigrok-cli and h5py read the recordings back in the tool's tests; tshark decodes the USB
# transfer recordings (pcap).
timed setup bash "$root/scripts/setup.sh" sigrok-cli python3-h5py tshark ${TRAVIX_EXTRA_PACKAGES:-}
build="${TRAVIX_BUILD_DIR:-$root/build/test}"
rm -rf "$build"
started=$SECONDS
# shellcheck disable=SC2086
timed build cmake -S "$root" -B "$build" -G Ninja ${TRAVIX_CMAKE_OPTIONS:-}
timed build cmake --build "$build" -j "$(nproc)"
built=$SECONDS
timed test ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${TRAVIX_CTEST_OPTIONS:-}
# The Python package's suite against this build's library. Sanitizer builds are left out: a
# Python process cannot load an instrumented library without preloading its runtime.
if [[ "${TRAVIX_CMAKE_OPTIONS:-}" != *TRAVIX_SANITIZE* ]]; then
  bash "$root/scripts/setup.sh" python3-numpy python3-pytest python3-pytest-asyncio
  TRAVIX_LIBRARY="$build/libtravix.so" timed test /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests"
fi
echo "test.sh: build $((built - started)) s, tests $((SECONDS - built)) s"
