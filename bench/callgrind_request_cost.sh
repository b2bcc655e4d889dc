#!/usr/bin/env bash
# Instructions and heap allocations per request, library path against the simulated device's
# own handler. Runs each kind of request 1000 and 3000 times under valgrind and divides the
# difference by 2000, so set-up and tear-down cancel out.
# Usage: bench/callgrind_request_cost.sh BUILD_DIR
set -euo pipefail
bench="${1:?build folder}/bench/vendor_request_bench"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

instructions() {  # mode count
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.$1.$2" "$bench" --loop "$1" "$2" 2>/dev/null
  callgrind_annotate "$tmp/cg.$1.$2" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
}
allocations() {  # mode count
  valgrind --tool=memcheck "$bench" --loop "$1" "$2" 2>&1 | awk '/total heap usage/ {gsub(",", "", $5); print $5}'
}

printf '%-8s %14s %16s\n' mode instructions allocations
declare -A per
for mode in direct winusb cydriver cyusb; do
  i1=$(instructions "$mode" 1000); i3=$(instructions "$mode" 3000)
  a1=$(allocations "$mode" 1000); a3=$(allocations "$mode" 3000)
  per[$mode]=$(( (i3 - i1) / 2000 ))
  printf '%-8s %14d %16s\n' "$mode" "${per[$mode]}" "$(awk -v a="$a1" -v b="$a3" 'BEGIN {printf "%.3f", (b - a) / 2000}')"
done
echo "library cost per request: winusb $(( per[winusb] - per[direct] )) instructions above the device's handler;" \
     "cyusb $(( per[cyusb] - per[cydriver] )) above the simulated CyUSB driver (which costs $(( per[cydriver] - per[direct] )) above the handler)"
