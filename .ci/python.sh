#!/usr/bin/env bash
# CI stage: the Python package. Uses a libtravix.so already built (the main job's build/release,
# else the test build's build/test) or builds one; installs the package offline with pip into a
# scratch folder, runs the pytest suite against the installed package, then every example
# against simulated devices.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" python3-numpy python3-pytest python3-matplotlib python3-pip python3-setuptools python3-mypy

# The package and its examples are typed throughout: the checker runs before any test.
(cd "$root" && /usr/bin/python3 -m mypy --strict python/travix python/examples)

lib=""
for build in build/release build/test; do
  if [ -e "$root/$build/libtravix.so" ]; then lib="$root/$build/libtravix.so"; break; fi
done
if [ -z "$lib" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAVIX_TESTS=OFF -DTRAVIX_BENCH=OFF >/dev/null
  cmake --build "$build" --target libtravix.so >/dev/null
  lib="$build/libtravix.so"
fi
echo "python: using $lib"
export TRAVIX_LIBRARY="$lib"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; rm -rf "$root/python/build" "$root/python/travix.egg-info"' EXIT
# Offline: Debian's setuptools builds it, Debian's numpy satisfies the dependency.
/usr/bin/python3 -m pip install --quiet --root-user-action=ignore --no-build-isolation --no-deps --no-index \
  --target "$scratch/site" "$root/python"
export PYTHONPATH="$scratch/site"
(cd "$scratch" && /usr/bin/python3 -c "import travix; print('python: travix from', travix.__file__)")

TRAVIX_TEST_INSTALLED=1 /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/python/tests"

export MPLBACKEND=Agg
for example in "$root"/python/examples/*.py; do
  echo "python: example $(basename "$example")"
  (cd "$scratch" && /usr/bin/python3 "$example" >/dev/null)
done
