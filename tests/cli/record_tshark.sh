#!/usr/bin/env bash
# travix --record: the recording of a simulated session decodes in tshark with no malformed
# packet, with the vendor requests' fields and the bulk endpoints shown.
# Usage: record_tshark.sh TRAVIX WORKDIR [LAUNCHER] (the launcher runs the Windows tool under Wine)
set -euo pipefail
travix=$1
dir=$2
launcher=${3:-}
run_travix() { ${launcher:+"$launcher"} "$travix" "$@"; }
if ! command -v tshark >/dev/null; then
  echo "SKIPPED: tshark is not installed (scripts/setup.sh tshark)"
  exit 77
fi
mkdir -p "$dir"
pcap=$dir/record.pcap
run_travix --record "$pcap" adc acquire 0 --bytes 4096 --out "$dir/record_acquire.bin" --simulate 8040 >/dev/null
run_travix --record "$dir/record_cy.pcap" --simulate 8040:cyusb info 0 >/dev/null

for file in "$pcap" "$dir/record_cy.pcap"; do
  # Wireshark refuses to run its dissectors as root unless told it may.
  out=$(tshark -r "$file" -V 2>/dev/null) || { echo "tshark failed on $file"; exit 1; }
  if grep -qi "malformed" <<<"$out"; then
    echo "malformed packets in $file:"; grep -i -B5 "malformed" <<<"$out" | head -40; exit 1
  fi
  for want in "bRequest: " "wValue: 0x" "wIndex: " "URB transfer type: URB_CONTROL" "URB_COMPLETE" "URB_SUBMIT"; do
    grep -q "$want" <<<"$out" || { echo "no \"$want\" in $file"; exit 1; }
  done
done
out=$(tshark -r "$pcap" -V 2>/dev/null)
grep -q "Endpoint: 0x86, Direction: IN" <<<"$out" || { echo "no bulk IN endpoint 0x86 in $pcap"; exit 1; }
grep -q "URB transfer type: URB_BULK" <<<"$out" || { echo "no bulk transfer in $pcap"; exit 1; }
echo "tshark decodes $(tshark -r "$pcap" 2>/dev/null | wc -l) packets of $pcap"
