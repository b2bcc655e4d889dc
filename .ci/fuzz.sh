#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while (FUZZ_SECONDS, default 30)
# from the seed corpus in fuzz/corpus/<target>/. Fails on the first crash, leak or sanitizer
# report. The committed corpus is copied, so a run never changes the tree.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAVIX_FUZZ=ON \
  -DTRAVIX_TESTS=OFF -DTRAVIX_CLI=OFF -DTRAVIX_BENCH=OFF -DTRAVIX_LTO=OFF >/dev/null

targets=""
for source in "$root"/fuzz/*_fuzz.cpp; do
  name=fuzz_$(basename "$source" _fuzz.cpp)
  # A target whose sources are not in the tree yet is not configured.
  if cmake --build "$build" --target help | grep -q "^$name:"; then targets="$targets $name"; fi
done
[ -n "$targets" ] || { echo "no fuzz target configured" >&2; exit 1; }
cmake --build "$build" -j2 --target $targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in $targets; do
  corpus=$work/${name#fuzz_}
  mkdir -p "$corpus"
  seeds=$root/fuzz/corpus/${name#fuzz_}
  [ -d "$seeds" ] && cp "$seeds"/* "$corpus"/
  echo "== $name for ${seconds}s"
  (cd "$work" && "$build/fuzz/$name" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 "$corpus")
done
echo "fuzzing clean:$targets"
