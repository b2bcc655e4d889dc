#!/usr/bin/env bash
# Holds the library's layers and fails on an include that runs from a lower layer to a higher one.
# A file may include its own layer and those below it, and the public headers (travix/...).
# The table, bottom up (README, "Layout"):
#   0 base, api, protocol   header-only utilities, the export list, the device requests' codes
#   1 os                    the Win32 calls the library makes and their POSIX implementation; threads
#   2 usbhost               the USB host: the provider contract and the device files over it;
#                           usbhost/record, the recorder that wraps every provider
#   3 sim                   the simulated devices' firmware
#   4 usbhost/<provider>    the providers: windows, libusb, sim
#   5 core                  the device table, enumeration, transport, capabilities
#   6 families              the device families' exports
#   7 entry                 the export entry points, loading and unloading
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case $1 in
    base/* | api/* | protocol/*) echo 0 ;;
    os/*) echo 1 ;;
    usbhost/windows/* | usbhost/libusb/* | usbhost/sim/*) echo 4 ;;
    usbhost/record/*) echo 2 ;;
    usbhost/*) echo 2 ;;
    sim/*) echo 3 ;;
    core/*) echo 5 ;;
    families/*) echo 6 ;;
    entry/*) echo 7 ;;
    *) echo unknown ;;
  esac
}

failed=0
while IFS= read -r file; do
  from=${file#src/}
  from_rank=$(rank "$from")
  if [[ $from_rank == unknown ]]; then
    echo "check_layers: $file is in no layer; add its folder to the table" >&2
    failed=1
    continue
  fi
  while IFS= read -r name; do
    [[ $name == travix/* ]] && continue
    [[ -f $(dirname "$file")/$name && ! -f src/$name ]] && continue  # beside the file
    to_rank=$(rank "$name")
    if [[ $to_rank == unknown ]] || ((to_rank > from_rank)); then
      echo "check_layers: $file (layer $from_rank) includes \"$name\" (layer $to_rank)" >&2
      failed=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)

if ((failed)); then
  echo "check_layers: an include runs up the layers (see the table at the top of this script)" >&2
  exit 1
fi
echo "check_layers: every include in src/ runs to its own layer or below"

# Test and benchmark trees compile the library in batches of files (CMakeLists.txt): a
# using-directive at namespace scope would reach the files after it in its batch and change what
# their calls resolve to. The POSIX Win32 files, kept out of the batches, are the exception.
if directives=$(grep -rn --include='*.cpp' '^using namespace' src | grep -v '^src/os/posix/'); then
  echo "check_layers: a using-directive at namespace scope (name what is used instead):" >&2
  echo "$directives" >&2
  exit 1
fi
echo "check_layers: no using-directive at namespace scope outside src/os/posix"
