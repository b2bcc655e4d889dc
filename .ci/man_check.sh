#!/usr/bin/env bash
# Checks that the man page and "travix --help" name the same commands.
# Usage: man_check.sh TRAVIX_TOOL MAN_PAGE
#   the tool's commands: with a "Subcommands:" section (CLI11), the first word of each of its
#   lines; otherwise the first word after "travix " in the usage lines.
#   the man page's commands: the first word of each .SS heading under .SH COMMANDS.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: man_check.sh TRAVIX_TOOL MAN_PAGE" >&2; exit 2; }
tool=$1 page=$2

help=$("$tool" --help 2>&1 || true)
subcommands='^[A-Za-z ]*[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:'
if grep -qE "$subcommands" <<<"$help"; then
  from_help=$(awk -v head="$subcommands" '
    $0 ~ head { section = 1; next }
    section && /^[ \t]+[a-z]/ { print $1; next }
    section && /^[^ \t]/ { section = 0 }' <<<"$help" | LC_ALL=C sort -u)
else
  from_help=$(awk '{
    for (i = 1; i < NF; i++)
      if ($i == "travix" && $(i + 1) ~ /^[a-z][a-z0-9-]*$/) { print $(i + 1); break }
  }' <<<"$help" | LC_ALL=C sort -u)
fi
from_page=$(awk '
  /^\.SH/ { commands = ($2 == "COMMANDS"); next }
  commands && /^\.SS/ { name = $2; gsub(/\\-/, "-", name); print name }' "$page" | LC_ALL=C sort -u)

[[ -n $from_help ]] || { echo "man_check: found no commands in \"$tool --help\"" >&2; exit 1; }
[[ -n $from_page ]] || { echo "man_check: found no commands in $page" >&2; exit 1; }
missing=$(LC_ALL=C comm -23 <(echo "$from_help") <(echo "$from_page"))
extra=$(LC_ALL=C comm -13 <(echo "$from_help") <(echo "$from_page"))
if [[ -n $missing || -n $extra ]]; then
  [[ -z $missing ]] || echo "man_check: commands of travix --help missing from $page:" $missing
  [[ -z $extra ]] || echo "man_check: commands in $page that travix --help does not list:" $extra
  exit 1
fi
echo "man_check: OK: $page and travix --help name the same $(wc -l <<<"$from_help") commands"
