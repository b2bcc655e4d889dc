#!/usr/bin/env bash
# Builds the library (Release, the main job's build/release) and a wheel of the Python package
# that carries it: build/wheel/travix-VERSION-py3-none-linux_x86_64.whl. Offline, with Debian's
# build tools (no package index). The package loads the libtravix.so beside its modules before
# looking anywhere else. Prints the wheel's path last.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" python3-build python3-wheel python3-setuptools python3-venv python3-pip >&2
build="${TRAVIX_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAVIX_TESTS=OFF -DTRAVIX_BENCH=OFF >/dev/null
cmake --build "$build" -j "${TRAVIX_JOBS:-$(nproc)}" --target libtravix.so >/dev/null

# The package is staged apart, so the source tree never holds a copy of the library.
out="$root/build/wheel"
stage="$out/stage"
rm -rf "$stage" "$out"/travix-*.whl
mkdir -p "$stage"
cp -r "$root/python/travix" "$root/python/pyproject.toml" "$root/python/README.md" "$stage/"
find "$stage" -name __pycache__ -prune -exec rm -rf {} +
cp -L "$build/libtravix.so" "$stage/travix/libtravix.so"
strip --strip-debug "$stage/travix/libtravix.so"
# The wheel holds a Linux x86-64 binary but no extension module: any Python 3 on that platform
# can load it (py3-none-linux_x86_64). A distribution "with extension modules" installs the
# package into platlib, at the wheel's root.
cat > "$stage/setup.py" <<'PY'
from setuptools import Distribution, setup
from wheel.bdist_wheel import bdist_wheel


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    def get_tag(self):
        return "py3", "none", super().get_tag()[2]


setup(distclass=BinaryDistribution, cmdclass={"bdist_wheel": PlatformWheel})
PY
if ! (cd "$stage" && /usr/bin/python3 -m build --no-isolation --wheel --outdir "$out" . >"$out/build.log" 2>&1); then
  cat "$out/build.log" >&2
  exit 1
fi
rm -rf "$stage"
wheel=$(ls "$out"/travix-*-py3-none-linux_x86_64.whl)
echo "$wheel"
