#!/usr/bin/env bash
# Checks a Windows DLL against src/api/export_table.inc:
#  - its export table holds exactly the names the table asks for, undecorated: NAME for every
#    line, _NAME for NO_VB and ALL lines (the same entry: the same address as NAME), VBNAME for
#    ALL lines (an entry of its own);
#  - its name is travix.dll;
#  - it imports system DLLs only (no libstdc++, libgcc or winpthread DLL; WinUSB.dll is bound at
#    run time, never imported);
#  - on 32-bit x86, each VB entry is stdcall (it returns with `ret $N`, popping its arguments)
#    and each plain entry cdecl (a bare `ret`).
#
# Usage: check_dll_exports.sh DLL SOURCE_DIR
set -euo pipefail

die() {
  echo "check_dll_exports: $*" >&2
  exit 2
}

[[ $# -eq 2 ]] || die "usage: check_dll_exports.sh DLL SOURCE_DIR"
dll=$1
source_dir=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ -f $dll ]] || die "no DLL at $dll"

# The machine field of the PE header picks the architecture (and the objdump for it).
[[ $(head -c 2 "$dll") == MZ ]] || die "$dll is not a PE file"
pe_offset=$(od -An -tu4 -j60 -N4 "$dll" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe_offset + 4)) -N2 "$dll" | tr -d ' ')
case $machine in
  014c) arch=i686 ;;
  8664) arch=x86_64 ;;
  *) die "$dll: unexpected PE machine 0x$machine" ;;
esac
objdump=${OBJDUMP:-}
if [[ -z $objdump ]]; then
  if command -v "$arch-w64-mingw32-objdump" >/dev/null; then
    objdump=$arch-w64-mingw32-objdump
  else
    objdump=objdump
  fi
fi
command -v "$objdump" >/dev/null || die "$objdump is needed (binutils-mingw-w64)"

table=$("$here/check_elf_exports.sh" --list "$source_dir") || die "cannot read the export table"
expected=$(awk '{ print $2 } $1 != "PLAIN" { print "_" $2 } $1 == "ALL" { print "VB" $2 }' <<<"$table" |
  LC_ALL=C sort)

headers=$("$objdump" -p "$dll") || die "$objdump cannot read $dll"

# Export address table index -> RVA, then name -> RVA. A name line starts with the index into
# the address table ("[   0] NAME", or "[   0] +base[   1] ... NAME" in newer binutils).
exports=$(awk '
  /^Export Address Table -- / { section = "eat"; next }
  /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
  /^[^ \t]/ { section = "" }
  section == "eat" && /^[ \t]*\[ *[0-9]+\] \+base\[ *[0-9]+\] +[0-9a-fA-F]+ Export RVA/ {
    line = $0; gsub(/[][]/, " ", line); split(line, f, " ")
    rva[f[1]] = f[4]
    next
  }
  section == "names" && /^[ \t]*\[ *[0-9]+\]/ {
    line = $0; gsub(/[][]/, " ", line); n = split(line, f, " ")
    print f[n], (f[1] in rva ? rva[f[1]] : "?")
  }
' <<<"$headers")
[[ -n $exports ]] || die "no export table found in $dll (or the $objdump listing is not understood)"
actual=$(awk '{ print $1 }' <<<"$exports" | LC_ALL=C sort)

status=0
fail() {
  echo "$*"
  status=1
}

missing=$(LC_ALL=C comm -23 <(echo "$expected") <(echo "$actual"))
unexpected=$(LC_ALL=C comm -13 <(echo "$expected") <(echo "$actual"))
duplicated=$(uniq -d <<<"$actual")
if [[ -n $missing ]]; then
  echo "MISSING from $dll (due from export_table.inc):"
  sed 's/^/  - /' <<<"$missing"
  status=1
fi
if [[ -n $unexpected ]]; then
  echo "UNEXPECTED in $dll (not in export_table.inc; decorated names such as VBName@24 land here too):"
  sed 's/^/  + /' <<<"$unexpected"
  status=1
fi
[[ -z $duplicated ]] || fail "EXPORTED TWICE: $duplicated"

declare -A rva
while read -r name address; do rva[$name]=$address; done <<<"$exports"
while read -r kind name _; do
  if [[ $kind != PLAIN && -n ${rva[$name]:-} && -n ${rva[_$name]:-} && ${rva[$name]} != "${rva[_$name]}" ]]; then
    fail "NOT THE SAME ENTRY: _$name is at RVA ${rva[_$name]}, $name at ${rva[$name]}"
  fi
  if [[ $kind == ALL && -n ${rva[$name]:-} && ${rva[VB$name]:-} == "${rva[$name]}" ]]; then
    fail "NOT SEPARATE: VB$name is the same entry as $name"
  fi
done <<<"$table"

dll_name=$(awk '/^Name[ \t]/ { print $NF; exit }' <<<"$headers")
[[ ${dll_name,,} == travix.dll ]] || fail "WRONG NAME: the export directory names '$dll_name', not travix.dll"

# Imports: the system's DLLs and the C runtime only.
imports=$(awk '/DLL Name:/ { print $3 }' <<<"$headers")
[[ -n $imports ]] || fail "NO IMPORTS found: the $objdump listing is not understood"
while read -r import; do
  [[ -z $import ]] && continue
  case ${import,,} in
    kernel32.dll | setupapi.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
    libstdc++*.dll | libgcc_s_*.dll | libwinpthread*.dll)
      fail "RUNTIME DLL IMPORTED: $import (the toolchain files link libgcc, libstdc++ and winpthread statically)" ;;
    winusb.dll) fail "WinUSB.dll IMPORTED: it must be bound at run time, so the DLL loads without it" ;;
    *) fail "UNEXPECTED IMPORT: $import" ;;
  esac
done <<<"$imports"

# 32-bit x86: how each entry returns. The first `ret` of the code at the entry point tells the
# convention: `ret $N` pops N bytes of arguments (stdcall), a bare `ret` leaves them (cdecl).
conventions=""
if [[ $arch == i686 ]]; then
  image_base=$(awk '$1 == "ImageBase" { print $2; exit }' <<<"$headers")
  [[ -n $image_base ]] || die "no ImageBase in the $objdump listing"
  first_ret() {  # prints the first return instruction of the function at this RVA
    local start=$((0x$image_base + 0x$1))
    "$objdump" -d --no-show-raw-insn --start-address=$start --stop-address=$((start + 0x800)) "$dll" | awk '
      # Reads to the end (no early exit), so objdump never writes into a closed pipe.
      done { next }
      /^[0-9a-f]+ <.*>:$/ { if (seen) done = 1; next }
      /^ *[0-9a-f]+:\t/ {
        seen = 1
        split($0, column, "\t"); insn = column[2]; gsub(/[ \t]+$/, "", insn); gsub(/[ \t]+/, " ", insn)
        if (insn ~ /^ret[lw]?( |$)/) { print insn; done = 1 }
      }'
  }
  while read -r kind name bytes; do
    [[ -n ${rva[$name]:-} ]] || continue
    ret=$(first_ret "${rva[$name]}")
    # (A cdecl entry may also end in a tail jump and have no ret of its own.)
    if [[ -n $ret && $ret != ret && $ret != retl ]]; then
      fail "NOT CDECL: $name returns with '$ret', expected a bare ret"
    fi
    [[ $kind == ALL && -n ${rva[VB$name]:-} ]] || continue
    ret=$(first_ret "${rva[VB$name]}")
    if ((bytes == 0)); then
      # With no arguments stdcall and cdecl look alike: nothing to pop.
      [[ $ret == ret || $ret == retl || -z $ret ]] || fail "NOT STDCALL: VB$name returns with '$ret'"
      continue
    fi
    want=$(printf 'ret $0x%x' "$bytes")
    if [[ ${ret/retl/ret} != "$want" ]]; then
      fail "NOT STDCALL: VB$name returns with '${ret:-no ret found}', expected '$want' ($bytes bytes of arguments)"
    else
      conventions+="  VB$name: $want; $name: ret"$'\n'
    fi
  done <<<"$table"
fi

if [[ $status -ne 0 ]]; then
  echo "check_dll_exports: FAILED for $dll ($arch)"
  exit 1
fi
read -r plain twins vb < <(awk '{ p++ } $1 != "PLAIN" { t++ } $1 == "ALL" { v++ } END { print p+0, t+0, v+0 }' <<<"$table")
echo "check_dll_exports: OK: $dll ($arch, $dll_name) exports exactly the $((plain + twins + vb)) names of" \
  "export_table.inc ($plain plain, $twins _ twins on the same entry, $vb VB entries)"
echo "  imports: $(tr '\n' ' ' <<<"$imports")"
if [[ -n $conventions ]]; then
  echo "  stdcall VB entries, cdecl plain entries:"
  printf '%s' "$conventions"
fi
