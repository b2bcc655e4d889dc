#!/usr/bin/env bash
# The Windows release folders, one per architecture, by one command:
#   build/release/windows-x86/  and  build/release/windows-x64/   (or under TRAVIX_RELEASE_DIR)
# each holding
#   travix.dll        stripped, with a version resource and a debug link to travix.dll.debug
#   travix.dll.debug  its debug information (gdb and WinDbg-with-gdb-symbols find it by the link)
#   travix.lib        import library for MSVC (short import format, from travix.def)
#   travix.dll.a      import library for mingw-w64
#   travix.def        the export names
#   include/travix/   the headers
# Builds in build/build-win32 and build/build-win64 (or under TRAVIX_RELEASE_BUILD_ROOT: CI points
# it at the trees .ci/windows.sh has just built, which are then reused as they are);
# TRAVIX_JOBS sets the parallel jobs (default 2). Exits non-zero on any failure.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${TRAVIX_RELEASE_BUILD_ROOT:-$source_dir/build}
release_dir=${TRAVIX_RELEASE_DIR:-$source_dir/build/release}
jobs=${TRAVIX_JOBS:-2}

bash "$source_dir/scripts/setup.sh" mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 llvm-14
dlltool=$(command -v llvm-dlltool || command -v llvm-dlltool-14)

# arch triple : build folder : release folder : llvm-dlltool machine
for target in i686:build-win32:windows-x86:i386 x86_64:build-win64:windows-x64:i386:x86-64; do
  IFS=: read -r arch build_name folder machine machine_rest <<<"$target"
  [[ -n ${machine_rest:-} ]] && machine=$machine:$machine_rest
  build_dir=$build_root/$build_name
  out=$release_dir/$folder
  echo "=== $folder: $build_dir -> $out"
  cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAVIX_TESTS=OFF -DTRAVIX_BENCH=OFF -DTRAVIX_CLI=OFF >/dev/null
  cmake --build "$build_dir" --target travix -j "$jobs"

  rm -rf "$out"
  mkdir -p "$out/include"
  cp -r "$source_dir/include/travix" "$out/include/"
  cp "$build_dir/travix.def" "$build_dir/travix.dll.a" "$out/"
  # The debug information goes beside the DLL; the DLL keeps only a link to it (name and CRC).
  "$arch-w64-mingw32-objcopy" --only-keep-debug "$build_dir/travix.dll" "$out/travix.dll.debug"
  "$arch-w64-mingw32-objcopy" --strip-all "$build_dir/travix.dll" "$out/travix.dll"
  (cd "$out" && "$arch-w64-mingw32-objcopy" --add-gnu-debuglink=travix.dll.debug travix.dll)

  # MSVC's import library. On 32-bit x86 an MSVC caller of a stdcall VB entry asks for
  # _VBName@N: the .def for the library spells those with their @N (read from the built entry
  # symbols) and -k makes the import look up the plain name the DLL exports.
  def=$build_dir/travix-implib.def
  if [[ $arch == i686 ]]; then
    objects=$(find "$build_dir/CMakeFiles/travix_objects.dir/src/entry" -name 'exports.cpp.obj')
    stdcall=$("$arch-w64-mingw32-nm" "$objects" | awk '$2 == "T" && $3 ~ /^_VB.*@[0-9]+$/ { print substr($3, 2) }')
    awk 'NR == FNR { split($0, p, "@"); n[p[1]] = $0; next }
         $1 ~ /^VB/ && ($1 in n) { print "  " n[$1]; next } { print }' <(echo "$stdcall") "$build_dir/travix.def" >"$def"
    "$dlltool" -m "$machine" -k -d "$def" -D travix.dll -l "$out/travix.lib"
  else
    "$dlltool" -m "$machine" -d "$build_dir/travix.def" -D travix.dll -l "$out/travix.lib"
  fi
  ls -l "$out"
done
echo "windows-release.sh: release folders in $release_dir"
