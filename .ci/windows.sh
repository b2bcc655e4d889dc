#!/usr/bin/env bash
# Cross-builds the Windows DLL for 32-bit x86 and x86-64 from scratch with mingw-w64 and checks
# each one's exports and imports (check_dll_exports.sh), then makes the release folders from
# those builds (scripts/windows-release.sh) and checks them (check_windows_release.sh). Exits
# non-zero on any failure.
#
# Build directories: build-win32 and build-win64 in the source tree (removed first), or under
# TRAVIX_WINDOWS_BUILD_ROOT when that is set. TRAVIX_JOBS sets the parallel jobs (default 2).
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${TRAVIX_WINDOWS_BUILD_ROOT:-$source_dir}
jobs=${TRAVIX_JOBS:-2}

for tool in cmake ninja i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix; do
  if ! command -v "$tool" >/dev/null; then
    echo "windows.sh: $tool is missing (apt-get install mingw-w64 g++-mingw-w64-i686-posix" \
      "g++-mingw-w64-x86-64-posix cmake ninja-build)" >&2
    exit 2
  fi
done

failed=()
for target in i686:build-win32 x86_64:build-win64; do
  arch=${target%%:*}
  build_dir=$build_root/${target#*:}
  log=$(mktemp)
  echo "=== Windows $arch: $build_dir"
  rm -rf "$build_dir"
  if ! cmake -S "$source_dir" -B "$build_dir" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw-$arch.cmake" \
      -DTRAVIX_TESTS=OFF -DTRAVIX_BENCH=OFF -DTRAVIX_CLI=OFF >"$log" 2>&1; then
    cat "$log"
    echo "windows.sh: configuring for $arch failed"
    failed+=("$arch: configure")
    rm -f "$log"
    continue
  fi
  if ! cmake --build "$build_dir" --target travix -j "$jobs" >"$log" 2>&1; then
    cat "$log"
    echo "windows.sh: building for $arch failed"
    failed+=("$arch: build")
    rm -f "$log"
    continue
  fi
  # The build passes with warnings; they are listed so that they are seen.
  warnings=$(grep -E '(warning|Warning):' "$log" || true)
  if [[ -n $warnings ]]; then
    echo "windows.sh: $(wc -l <<<"$warnings") warning line(s) in the $arch build:"
    echo "$warnings"
  fi
  rm -f "$log"
  if ! "$source_dir/.ci/check_dll_exports.sh" "$build_dir/travix.dll" "$source_dir"; then
    failed+=("$arch: exports")
  fi
done

# The release folders from the same two builds (nothing is compiled again), then their check.
if ((${#failed[@]} == 0)); then
  release_dir=$build_root/build-release
  if ! TRAVIX_RELEASE_BUILD_ROOT=$build_root TRAVIX_RELEASE_DIR=$release_dir TRAVIX_JOBS=$jobs \
      bash "$source_dir/scripts/windows-release.sh" >/dev/null; then
    failed+=("release folders")
  elif ! "$source_dir/.ci/check_windows_release.sh" "$release_dir"; then
    failed+=("release check")
  fi
fi

if ((${#failed[@]} > 0)); then
  echo "windows.sh: FAILED: ${failed[*]}"
  exit 1
fi
echo "windows.sh: both DLLs built and checked, release folders made and checked"
