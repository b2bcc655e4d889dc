#!/usr/bin/env bash
# CI stage: the Python package. Uses a libtravix.so already built (the main job's build/release,
# else the test build's build/test) or builds one; installs the package offline with pip into a
# scratch folder, checks the types (mypy --strict), runs the pytest suite against the installed
# package, then every example and the examples' tests against simulated devices; then builds the
# wheel that carries the library and runs the examples again from a fresh venv holding only it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" python3-numpy python3-pytest python3-matplotlib python3-pip python3-setuptools python3-mypy \
  python3-pytest-asyncio python3-build python3-wheel python3-venv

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
# run_examples PYTHON: every example program, then the examples' own tests (they load the
# travix pytest plugin through its entry point, as an application's suite does).
run_examples() {
  local python=$1 example
  for example in "$root"/python/examples/*.py; do
    [[ $(basename "$example") == test_* ]] && continue
    echo "python: example $(basename "$example")"
    (cd "$scratch" && "$python" "$example" >/dev/null)
  done
  (cd "$scratch" && "$python" -m pytest -q -p no:cacheprovider "$root/python/examples")
}
run_examples /usr/bin/python3

# The wheel that carries the library, installed into a fresh virtual environment: numpy and
# pytest come from Debian's site packages, the package and libtravix.so from the wheel alone.
wheel=$(bash "$root/scripts/wheel.sh" | tail -n 1)
echo "python: wheel $wheel"
unset TRAVIX_LIBRARY PYTHONPATH  # else pip finds the package of the scratch folder installed
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --quiet --no-index --no-deps "$wheel"
(cd "$scratch" && "$scratch/venv/bin/python" - <<'PY'
import pathlib
import travix
package = pathlib.Path(travix.__file__).parent
assert "venv" in package.parts, f"travix imported from {package}, not the wheel"
assert pathlib.Path(travix.library_path).parent == package, f"library {travix.library_path} not the wheel's"
print("python: the wheel's library", travix.library_path)
PY
)
run_examples "$scratch/venv/bin/python"
