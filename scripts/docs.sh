#!/usr/bin/env bash
# Builds the API reference (HTML) from include/travix/travix.h and travix_sim.h with Doxygen
# into build/doc/html (open build/doc/html/index.html). Any Doxygen warning, such as an
# undocumented export, fails it. TRAVIX_DOC_DIR picks another output folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" doxygen
export TRAVIX_DOC_DIR="${TRAVIX_DOC_DIR:-$root/build/doc}"
TRAVIX_VERSION=$(sed -n 's/^project(travix VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
export TRAVIX_VERSION
mkdir -p "$TRAVIX_DOC_DIR"
cd "$root"
doxygen doc/Doxyfile
echo "$TRAVIX_DOC_DIR/html/index.html"
