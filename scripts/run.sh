#!/usr/bin/env bash
# The main job: builds the library and the travix tool, then runs the tool. Without arguments it
# lists the device slots with two simulated devices plugged in (no hardware needed); any
# arguments are passed to travix (for example: scripts/run.sh list).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAVIX_TESTS=OFF -DTRAVIX_BENCH=OFF >/dev/null
cmake --build "$build" --target travix_cli >/dev/null
if [ $# -eq 0 ]; then set -- list --simulate 8040,8001:cyusb; fi
exec "$build/travix" "$@"
