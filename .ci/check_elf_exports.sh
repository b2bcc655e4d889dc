#!/usr/bin/env bash
# Checks the ELF library's dynamic symbol table against src/api/export_table.inc: it must
# hold exactly the names the table asks for and nothing else (no C++ or libstdc++ symbols).
#   NAME    every line;   _NAME   NO_VB and ALL lines (an alias: the same address as NAME);
#   VBNAME  ALL lines (a separate function: its own address).
#
# Usage: check_elf_exports.sh LIBRARY SOURCE_DIR
#        check_elf_exports.sh --list SOURCE_DIR
# --list prints the table as "KIND NAME ARGUMENT_BYTES" lines (ARGUMENT_BYTES: what a 32-bit
# x86 stdcall entry with those parameters pops); check_dll_exports.sh reads the table this way.
set -euo pipefail

die() {
  echo "check_elf_exports: $*" >&2
  exit 2
}

# The table, read independently of the build's own expansion of it, so that a fault in either
# shows up as a difference. A TRAVIX_EXPORT(...) call may span lines; // comments are ignored.
list_table() {
  local table="$1/src/api/export_table.inc"
  [[ -f $table ]] || die "no export table at $table"
  awk '
    function fail(message) { printf "%s:%d: %s\n", FILENAME, start, message > "/dev/stderr"; bad = 1; exit 1 }
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    # Splits s at the commas outside parentheses into pieces[1..n]; returns n.
    function split_top(s, pieces,    n, depth, i, c, cur) {
      n = 0; depth = 0; cur = ""
      for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "(") depth++
        else if (c == ")") depth--
        if (c == "," && depth == 0) { pieces[++n] = trim(cur); cur = "" } else cur = cur c
      }
      pieces[++n] = trim(cur)
      return n
    }
    # Bytes a stdcall callee pops on 32-bit x86: 4 per argument, 8 for 64-bit scalars.
    function argument_bytes(params,    inner, n, p, i, bytes) {
      inner = params
      if (inner !~ /^\(.*\)$/) fail("parameters are not parenthesised: " params)
      inner = trim(substr(inner, 2, length(inner) - 2))
      if (inner == "" || inner == "void") return 0
      n = split_top(inner, p)
      bytes = 0
      for (i = 1; i <= n; i++) {
        if (p[i] ~ /\*/) bytes += 4
        else if (p[i] ~ /(^|[^A-Za-z0-9_])(u?int64_t|double|long long|LONGLONG|ULONGLONG)([^A-Za-z0-9_]|$)/) bytes += 8
        else bytes += 4
      }
      return bytes
    }
    {
      line = $0
      sub(/\/\/.*/, "", line)
      if (call == "") {
        if (line ~ /^[ \t]*#/) { start = FNR; fail("preprocessor lines in the table are not understood here") }
        if (line !~ /TRAVIX_EXPORT[ \t]*\(/) {
          if (trim(line) != "") { start = FNR; fail("unexpected text: " trim(line)) }
          next
        }
        start = FNR
        line = substr(line, index(line, "TRAVIX_EXPORT"))
      }
      call = call " " line
      opened = gsub(/\(/, "(", call); closed = gsub(/\)/, ")", call)
      if (opened > closed) next

      body = trim(call); call = ""
      sub(/^TRAVIX_EXPORT[ \t]*\(/, "", body)
      if (body !~ /\)$/) fail("text after the TRAVIX_EXPORT call")
      body = substr(body, 1, length(body) - 1)
      if (split_top(body, f) != 6) fail("a TRAVIX_EXPORT call needs 6 arguments: " body)
      if (f[1] !~ /^(PLAIN|NO_VB|ALL)$/) fail("unknown export kind " f[1])
      if (f[4] !~ /^[A-Za-z][A-Za-z0-9_]*$/) fail("bad export name " f[4])
      if (f[4] in seen) fail(f[4] " appears twice")
      seen[f[4]] = 1
      print f[1], f[4], argument_bytes(f[5])
      count++
    }
    END {
      if (bad) exit 1
      if (call != "") { fail("unterminated TRAVIX_EXPORT call") }
      if (count == 0) { start = 0; fail("no TRAVIX_EXPORT lines") }
    }
  ' "$table"
}

# The names the table asks for, one a line.
expected_names() {
  awk '{ print $2 } $1 != "PLAIN" { print "_" $2 } $1 == "ALL" { print "VB" $2 }' <<<"$1"
}

if [[ ${1:-} == --list ]]; then
  [[ $# -eq 2 ]] || die "usage: check_elf_exports.sh --list SOURCE_DIR"
  list_table "$2"
  exit 0
fi
[[ $# -eq 2 ]] || die "usage: check_elf_exports.sh LIBRARY SOURCE_DIR"
library=$1
source_dir=$2
[[ -f $library ]] || die "no library at $library"
command -v nm >/dev/null || die "nm (binutils) is needed"

table=$(list_table "$source_dir") || die "cannot read the export table"
expected=$(expected_names "$table" | LC_ALL=C sort)

# "ADDRESS TYPE NAME", with any symbol version cut off the name.
symbols=$(nm -D --defined-only "$library" | awk 'NF >= 3 { name = $3; sub(/@.*/, "", name); print $1, $2, name }') ||
  die "nm cannot read $library"
actual=$(awk '{ print $3 }' <<<"$symbols" | LC_ALL=C sort -u)

status=0
missing=$(LC_ALL=C comm -23 <(echo "$expected") <(echo "$actual"))
unexpected=$(LC_ALL=C comm -13 <(echo "$expected") <(echo "$actual"))
if [[ -n $missing ]]; then
  echo "MISSING from $library (due from export_table.inc):"
  sed 's/^/  - /' <<<"$missing"
  status=1
fi
if [[ -n $unexpected ]]; then
  echo "UNEXPECTED in $library (not in export_table.inc):"
  awk 'NR == FNR { extra[$1] = 1; next } $3 in extra { print "  + " $0 }' <(echo "$unexpected") <(echo "$symbols")
  status=1
fi

# Every export is code, every _NAME is NAME itself, every VBNAME a function of its own.
declare -A address symbol_type
while read -r addr kind name; do
  address[$name]=$addr
  symbol_type[$name]=$kind
done <<<"$symbols"
while read -r kind name _; do
  for exported in "$name" "_$name" "VB$name"; do
    if [[ -n ${symbol_type[$exported]:-} && ${symbol_type[$exported]} != T ]]; then
      echo "WRONG TYPE: $exported is '${symbol_type[$exported]}', not a global function (T)"
      status=1
    fi
  done
  if [[ $kind != PLAIN && -n ${address[$name]:-} && -n ${address[_$name]:-} &&
        ${address[$name]} != "${address[_$name]}" ]]; then
    echo "NOT AN ALIAS: _$name is at ${address[_$name]}, $name at ${address[$name]}"
    status=1
  fi
  if [[ $kind == ALL && -n ${address[$name]:-} && ${address[VB$name]:-} == "${address[$name]}" ]]; then
    echo "NOT SEPARATE: VB$name is at the same address as $name"
    status=1
  fi
done <<<"$table"

if [[ $status -ne 0 ]]; then
  echo "check_elf_exports: FAILED for $library"
  exit 1
fi
read -r plain twins vb < <(awk '{ p++ } $1 != "PLAIN" { t++ } $1 == "ALL" { v++ } END { print p+0, t+0, v+0 }' <<<"$table")
echo "check_elf_exports: OK: $library exports exactly the $((plain + twins + vb)) names of export_table.inc" \
  "($plain plain, $twins _ aliases, $vb VB entries)"
