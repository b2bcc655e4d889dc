#!/usr/bin/env bash
# The panel in a real browser: headless Chromium driven by Selenium against `travix panel` on a
# simulated device. Reuses the tool of scripts/test.sh's build (build/test) when there is one,
# else builds only the travix target in build/panel. Screenshots of every tab land in
# BUILD/panel-screenshots.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" chromium chromium-driver python3-selenium
build="$root/build/test"
if [[ ! -x $build/travix ]]; then
  build="$root/build/panel"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAVIX_BENCH=OFF -DTRAVIX_TESTS=OFF
  cmake --build "$build" -j "$(nproc)" --target travix_cli
fi
shots="$build/panel-screenshots"
/usr/bin/python3 "$root/tests/panel/panel_browser.py" "$build/travix" "$shots"
echo "panel: screenshots in $shots"
