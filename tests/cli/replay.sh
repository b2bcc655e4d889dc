#!/usr/bin/env bash
# travix --record, then travix --replay of that file: the same output, byte for byte; a
# different command on the replay diverges and says where.
set -euo pipefail
cli=$1 work=$2 launcher=${3:-}
rm -rf "$work" && mkdir -p "$work"
run() { $launcher "$cli" "$@"; }
run --record "$work/s.pcap" --simulate 8040:cyusb eeprom read 0 0x20 >"$work/recorded.txt"
run --replay "$work/s.pcap" eeprom read 0 0x20 >"$work/replayed.txt"
cmp "$work/recorded.txt" "$work/replayed.txt"
if run --replay "$work/s.pcap" eeprom read 0 0x40 >/dev/null 2>"$work/diverged.txt"; then
  echo "a different command replayed without a failure" >&2
  exit 1
fi
grep -q "the replay diverged at packet" "$work/diverged.txt"
echo "cli replay: the replay printed what the recorded command did"
