#!/usr/bin/env bash
# Install and consume: installs the release build into a staging prefix, builds the examples
# out of tree against it twice (pkg-config, then find_package), checks that they link the
# installed library and runs each; builds the Debian package and checks what dpkg -x unpacks
# (files, modes, dependencies) and that its tool runs; checks the man page against the tool and
# builds the API reference; builds the travix tool out of tree against the staged install and
# runs it.
# Reuses build/release (scripts/run.sh) when it is there. Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install.sh: $*" >&2; exit 1; }

echo "-- release build and Debian package"
deb=$(TRAVIX_BUILD_DIR="$build" bash "$root/scripts/package.sh")

echo "-- cmake --install into a staging prefix"
stage="$work/stage/usr"
cmake --install "$build" --prefix "$stage" >/dev/null
libdir=$(dirname "$(find "$stage" -name 'libtravix.so.*.*' -type f)")
[[ -f $libdir/pkgconfig/travix.pc && -f $libdir/cmake/travix/travixConfig.cmake ]] || fail "no travix.pc or travixConfig.cmake"
# Nothing test-only: the library, its links, the tool, two headers, pc, CMake files, man page.
unexpected=$(cd "$stage" && find . \( -type f -o -type l \) | grep -vE \
  '^\./(bin/travix|include/travix/travix(_sim)?\.h|lib/[^/]*/?libtravix\.so(\.[0-9]+)*|lib/[^/]*/?pkgconfig/travix\.pc|lib/[^/]*/?cmake/travix/travix[A-Za-z-]*\.cmake|share/man/man1/travix\.1\.gz|lib/udev/rules\.d/[^/]*\.rules)$' || true)
[[ -z $unexpected ]] || fail "unexpected files installed: $unexpected"

# Runs every example in $1 (their library: the staging prefix's, not the build tree's).
run_examples() {
  for example in list_devices adc_scan bulk_acquire continuous dac_sine firmware_load; do
    local program="$1/$example" resolved
    readelf -d "$program" | grep -q 'NEEDED.*libtravix\.so\.0' || fail "$example does not link libtravix.so.0"
    resolved=$(cd "$1" && LD_LIBRARY_PATH="$libdir" ldd "$program" | awk '/libtravix/ { print $3 }')
    [[ $(readlink -f "$resolved") == "$(readlink -f "$libdir")"/* ]] || fail "$example loads $resolved, not the installed library"
    (cd "$1" && LD_LIBRARY_PATH="$libdir" "$program" --simulate >/dev/null) || fail "$example ($2) failed"
  done
  echo "   $2: 6 examples built, linked against $libdir, ran"
}

echo "-- examples through pkg-config"
mkdir "$work/pkg-config"
(cd "$work/pkg-config" && PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -f "$root/examples/Makefile" CFLAGS="-O2 -Werror")
run_examples "$work/pkg-config" pkg-config

echo "-- examples through find_package(travix)"
cmake -S "$root/examples" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_C_FLAGS=-Werror >/dev/null
cmake --build "$work/cmake" >/dev/null
run_examples "$work/cmake" find_package

echo "-- the travix tool: an ordinary client of the shared library"
ldd "$build/travix" | grep -q 'libtravix\.so' || fail "the build's travix does not load libtravix.so"
# tools/travix configured on its own, against the staged install only (find_package(travix)).
cmake -S "$root/tools/travix" -B "$work/tool" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$work/tool" >/dev/null
readelf -d "$work/tool/travix" | grep -q 'NEEDED.*libtravix\.so\.0' || fail "the out-of-tree travix does not link libtravix.so.0"
resolved=$(LD_LIBRARY_PATH="$libdir" ldd "$work/tool/travix" | awk '/libtravix/ { print $3 }')
[[ $(readlink -f "$resolved") == "$(readlink -f "$libdir")"/* ]] || fail "the out-of-tree travix loads $resolved, not the installed library"
LD_LIBRARY_PATH="$libdir" "$work/tool/travix" list --simulate 8040 | grep -q '0x8040' ||
  fail "the out-of-tree travix does not list a simulated device"
echo "   built out of tree against $stage, linked against $libdir, lists a simulated device"

echo "-- the installed tree moved elsewhere still serves pkg-config and find_package"
mv "$work/stage" "$work/moved"
moved_lib=${libdir/$work\/stage/$work/moved}
[[ $(PKG_CONFIG_PATH="$moved_lib/pkgconfig" pkg-config --variable=libdir travix) -ef $moved_lib ]] || fail "travix.pc is not relocatable"
cmake -S "$root/examples" -B "$work/cmake-moved" -G Ninja -DCMAKE_PREFIX_PATH="$work/moved/usr" >/dev/null
cmake --build "$work/cmake-moved" --target list_devices >/dev/null
readelf -d "$work/cmake-moved/list_devices" | grep -q "$work/moved" || fail "find_package did not use the moved tree"

echo "-- the Debian package: $(basename "$deb")"
info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for needed in libc6 libstdc++6; do
  grep -qw "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
if readelf -d "$build/libtravix.so" | grep -q 'NEEDED.*libusb-1\.0'; then
  grep -q 'libusb-1\.0-0' <<<"$depends" || fail "Depends lacks libusb-1.0-0: $depends"
fi
# Modes and owners as Debian wants them: programs 755, libraries and data 644, root owns all.
dpkg-deb -c "$deb" | awk '
  $2 != "root/root" { print "owner " $2 ": " $6; bad = 1 }
  $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
  $1 ~ /^-/ && $6 ~ /\/bin\// && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
  $1 ~ /^-/ && $6 !~ /\/bin\// && $1 != "-rw-r--r--" { print "mode " $1 ": " $6; bad = 1 }
  END { exit bad }' || fail "wrong modes or owners in the package"
unpacked="$work/deb"
dpkg -x "$deb" "$unpacked"
for file in usr/bin/travix usr/include/travix/travix.h usr/include/travix/travix_sim.h usr/share/man/man1/travix.1.gz; do
  [[ -f $unpacked/$file ]] || fail "the package lacks /$file"
done
deb_lib=$(dirname "$(find "$unpacked" -name 'libtravix.so.*.*' -type f)")
for file in libtravix.so libtravix.so.0 pkgconfig/travix.pc cmake/travix/travixConfig.cmake; do
  [[ -e $deb_lib/$file ]] || fail "the package lacks ${deb_lib#"$unpacked"}/$file"
done
"$unpacked/usr/bin/travix" list --simulate 8040 | grep -q '0x8040' || fail "the packaged travix does not list a simulated device"
mkdir "$work/deb-example"
(cd "$work/deb-example" && PKG_CONFIG_PATH="$deb_lib/pkgconfig" make -s -f "$root/examples/Makefile" list_devices &&
  LD_LIBRARY_PATH="$deb_lib" ./list_devices --simulate >/dev/null) || fail "an example does not build or run against the package"
echo "   contents, modes, Depends ($depends) checked; the packaged tool and an example run"

echo "-- man page"
bash "$root/.ci/man_check.sh" "$build/travix" "$root/doc/travix.1"
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$root/doc/travix.1" 2>&1)
  [[ -z $warnings ]] || fail "groff warns about the man page: $warnings"
fi
echo "-- API reference (Doxygen, warnings are errors)"
TRAVIX_DOC_DIR="$work/doc" bash "$root/scripts/docs.sh" >/dev/null
echo "install.sh: OK"
