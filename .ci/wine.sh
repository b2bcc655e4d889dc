#!/usr/bin/env bash
# The test suite on Windows: cross-builds the library, the GoogleTest suite, the load/unload
# program and the travix tool for x86-64 with mingw-w64 (GoogleTest from Debian's source package),
# then runs them under wine64 in a private Wine prefix: the suite, the load/unload program and the
# tool's cli_ tests (those that cannot run on Windows are listed in tests/cli_windows_skips.cmake).
# Exits non-zero on any failure.
#
# Build directory: the x86-64 tree .ci/windows.sh has just built the release DLL in (build-win64
# in the source tree, or under TRAVIX_WINDOWS_BUILD_ROOT), or TRAVIX_WINE_BUILD_DIR. The suite is
# added to that tree with the same flags, so the library's objects and the DLL are reused as they
# are; run alone, the script builds them too. TRAVIX_JOBS sets the parallel jobs (default 2).
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TRAVIX_WINE_BUILD_DIR:-${TRAVIX_WINDOWS_BUILD_ROOT:-$source_dir}/build-win64}
jobs=${TRAVIX_JOBS:-2}

bash "$source_dir/scripts/setup.sh" mingw-w64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 googletest

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
for tool in "$wine" "$wineserver"; do
  [[ -x $tool ]] || { echo "wine.sh: $tool is missing (apt-get install wine64)" >&2; exit 2; }
done

echo "=== Windows x86-64 build with the suite: $build_dir"
# The release DLL's flags (as .ci/windows.sh and scripts/windows-release.sh give them): the suite
# tests the objects that ship. tests/CMakeLists.txt builds the suite itself at -O1 without -g.
cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRAVIX_TESTS=ON -DTRAVIX_BENCH=OFF -DTRAVIX_CLI=ON >/dev/null
cmake --build "$build_dir" --target travix travix_tests travix_load_unload travix_cli -j "$jobs"

export WINEPREFIX=$build_dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# One server for the whole stage, and the prefix set up with nothing attached: the services Wine
# starts with a new prefix would otherwise inherit the piped suite's output, and `tee` below
# would wait for them for ever; a server that exits between two programs can drop the next one.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true  # one may run already (an earlier run left it)
"$wine" wineboot --init </dev/null >/dev/null 2>&1 || true

status=0
echo "=== the suite under wine64"
# Wine's exit status does not always tell a crash (its debugger may end with 0): the suite has
# passed only when GoogleTest printed its summary and no failure.
log=$build_dir/wine-suite.log
"$wine" "$build_dir/tests/travix_tests.exe" --gtest_brief=1 2>&1 | tee "$log" || status=1
grep -q '^\[  PASSED  \]' "$log" || { echo "wine.sh: the suite ended without its summary (crash?)"; status=1; }
if grep -q '^\[  FAILED  \]' "$log"; then status=1; fi
# Every cycle must end with the threads and handles it started with; the leftovers are named.
echo "=== load and unload under wine64"
dll="$build_dir/travix.dll"
"$wine" "$build_dir/tests/windows/travix_load_unload.exe" "Z:${dll//\//\\}" || status=1

echo "=== the tool's tests under wine64"
# CTest starts travix.exe through the tree's travix-wine.sh, which keeps this prefix.
started=$SECONDS
ctest --test-dir "$build_dir" -R '^cli_' -j "$jobs" --output-on-failure || status=1
echo "wine.sh: the tool's tests took $((SECONDS - started)) s"

if ((status)); then
  echo "wine.sh: FAILED"
  exit 1
fi
echo "wine.sh: the suite, the load/unload program and the tool's tests passed under wine64"
