// Finding devices: fills free slots with the devices no slot holds yet.
#pragma once

namespace travix {

// Pass 1 opens the CyUSB-path devices, pass 2 (when WinUSB is available) the WinUSB-path ones;
// each new device goes to the lowest free slot. Reports nothing; capabilities are not read.
void EnumerateDevices();

}  // namespace travix
