#!/usr/bin/env bash
# Checks the Windows release folders scripts/windows-release.sh made: each DLL stripped and under
# 2 MB, with its debug link, its version resource and its .debug file beside it; travix.lib (the
# MSVC import library) naming every export of the DLL; the mingw import library, the .def file
# and the headers present.
#
# Usage: check_windows_release.sh RELEASE_DIR
set -euo pipefail

release_dir=${1:?usage: check_windows_release.sh RELEASE_DIR}
nm=$(command -v llvm-nm || command -v llvm-nm-14)
max_size=$((2 * 1024 * 1024))
status=0
fail() {
  echo "check_windows_release: $*"
  status=1
}

for folder in windows-x86:i686 windows-x64:x86_64; do
  arch=${folder#*:}
  dir=$release_dir/${folder%%:*}
  for file in travix.dll travix.dll.debug travix.lib travix.dll.a travix.def include/travix/travix.h \
      include/travix/travix_sim.h; do
    [[ -f $dir/$file ]] || fail "$dir/$file is missing"
  done
  [[ -f $dir/travix.dll ]] || continue
  size=$(stat -c %s "$dir/travix.dll")
  ((size < max_size)) || fail "$dir/travix.dll is $size bytes (2 MB at most)"
  sections=$("$arch-w64-mingw32-objdump" -h "$dir/travix.dll")
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$dir/travix.dll has no debug link"
  grep -q '\.rsrc' <<<"$sections" || fail "$dir/travix.dll has no version resource"
  if grep -q '\.debug_info' <<<"$sections"; then fail "$dir/travix.dll still holds debug information"; fi

  # Every exported name has its __imp_ symbol in travix.lib (on x86 with the leading underscore
  # of the C names and, for the stdcall VB entries, their @N).
  exported=$("$arch-w64-mingw32-objdump" -p "$dir/travix.dll" |
    awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^[ \t]*\[/ { print $NF } on && /^$/ { on = 0 }' |
    LC_ALL=C sort -u)
  [[ -n $exported ]] || fail "$dir/travix.dll: no exports found"
  imported=$("$nm" "$dir/travix.lib" 2>/dev/null | awk '$NF ~ /^__imp_/ { print $NF }' |
    sed -e 's/^__imp_//' -e 's/@[0-9]*$//' | { if [[ $arch == i686 ]]; then sed 's/^_//'; else cat; fi } |
    LC_ALL=C sort -u)
  missing=$(LC_ALL=C comm -23 <(echo "$exported") <(echo "$imported"))
  [[ -z $missing ]] || fail "$dir/travix.lib lacks $(wc -l <<<"$missing") export(s): $(head -5 <<<"$missing" | tr '\n' ' ')"
  echo "check_windows_release: $dir: travix.dll $size bytes, $(wc -l <<<"$exported") exports in travix.lib"
done
exit $status
