#!/usr/bin/env bash
# Our own clients use only the public interface: no file of tools/, python/ or examples/
# includes a header of the library's sources (src/), by a path into src/ or by a name that only
# src/ holds ("core/device_data.h", "usbhost/libusb/usb_diagnostics.h", ...). The tests and the
# benchmarks may use the internals. Exits non-zero, naming each offending line, when one does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bad=0
while IFS= read -r -d '' file; do
  while IFS= read -r hit; do
    line=${hit%%:*}
    header=$(sed -E 's/^[^:]*:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$hit")
    name=${header#./}
    # A path into src/ (relative or not), or a header that lies under src/ and not beside the file.
    if [[ $name == *src/* ]] || { [[ -f src/$name ]] && [[ ! -f $(dirname "$file")/$name ]]; }; then
      echo "check_public_includes: $file:$line includes the library's internal header $header" >&2
      bad=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done < <(find tools python examples -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0)

if [[ $bad -ne 0 ]]; then
  echo "check_public_includes: FAILED: tools/, python/ and examples/ may include only include/travix/*.h" >&2
  exit 1
fi
echo "check_public_includes: OK: tools/, python/ and examples/ include only the public headers"
