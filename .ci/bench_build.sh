#!/usr/bin/env bash
# CI stage: the benchmarks still build. They are built only when asked (-DTRAVIX_BENCH=ON), so the
# test tree of scripts/test.sh is configured with them and only they are built; the library's
# objects are reused as they are. Running them is a separate, manual step (see bench/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/timing.sh"
build=${TRAVIX_BUILD_DIR:-$root/build/test}
[[ -f $build/CMakeCache.txt ]] || { echo "bench_build.sh: run scripts/test.sh first ($build)" >&2; exit 2; }
cmake -S "$root" -B "$build" -DTRAVIX_BENCH=ON >/dev/null
targets=$(cmake --build "$build" --target help | sed -n 's/^\([a-z_]*_bench\): .*/\1/p')
[[ -n $targets ]] || { echo "bench_build.sh: no benchmark configured (libbenchmark-dev?)" >&2; exit 1; }
# shellcheck disable=SC2086
timed build cmake --build "$build" -j "$(nproc)" --target $targets
echo "bench_build.sh: built $(wc -w <<<"$targets") benchmarks"
