#!/usr/bin/env bash
# Ctrl-C ends "travix adc stream" (or "dio stream"): status 0 and a complete CSV file (every scan
# or word a whole line).
# Usage: cli_interrupt.sh TRAVIX OUT.csv [adc|dio]
set -u
travix=$1 out=$2 kind=${3:-adc}
rm -f "$out"
if [ "$kind" = dio ]; then
  # Far more than the test waits for: only Ctrl-C can end it in time.
  "$travix" dio stream 0 --rate 20000 --seconds 100000 --frame-points 2000 --out "$out" --simulate 8008 2>/dev/null &
else
  "$travix" adc stream 0 --out "$out" --simulate 8040 2>/dev/null &
fi
pid=$!
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
sleep 0.5
kill -INT "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "exit status $status after SIGINT"; exit 1; }
[ "$(tail -c1 "$out" | od -An -c | tr -d ' ')" = '\n' ] || { echo "the last line is cut"; exit 1; }
fields=$(head -1 "$out" | awk -F, '{print NF}')
lines=$(wc -l < "$out")
bad=$(awk -F, -v n="$fields" 'NF != n' "$out" | wc -l)
[ "$lines" -gt 2 ] && [ "$bad" -eq 0 ] || { echo "$lines lines, $bad of them not $fields fields"; exit 1; }
echo "complete: $lines lines of $fields fields"
