// The library's capability table held against the simulated firmware's own model of each
// product: what the library finds a device can do must be what the device has, for every
// product ID.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/capability_table.h"
#include "sim/products.h"

namespace travix::test {
namespace {

// The table's answer is compared field by field with the firmware model, for IDs the firmware
// doesn't know as well, so a capability granted to an unknown ID fails too.
TEST(ProductTableTest, EveryProductIdAgreesWithTheFirmware) {
  uint32_t known = 0;
  // The counter is 32 bits wide because a uint16_t would wrap from 0xFFFF to 0 and the loop would
  // not end. The body uses EXPECT, not ASSERT, so a wrong product reports all its differing fields
  // before HasFailure stops the loop.
  for (uint32_t pid = 0; pid <= 0xFFFF && !HasFailure(); ++pid) {  // the first wrong product, whole
    // A fresh slot for each ID keeps what the table set for one product from leaking into the
    // next.
    TDeviceData slot;
    slot.PID = pid;
    ApplyCapabilityTable(slot);
    const sim::TFirmwareProduct device = sim::FirmwareProduct(uint16_t(pid));
    known += device.bKnown;
    char id[16];
    std::snprintf(id, sizeof id, "0x%04X", pid);
    SCOPED_TRACE(id);
    EXPECT_EQ(device.bKnown, slot.bGetName.Get());
    EXPECT_EQ(device.DioPorts, slot.DIOBytes.Get());
    EXPECT_EQ(device.DioConfigBits, slot.DIOConfigBits.Get());
    EXPECT_EQ(device.Tristates, slot.Tristates.Get());
    EXPECT_EQ(device.CounterBlocks, slot.Counters.Get());
    EXPECT_EQ(device.CounterClock, slot.RootClock.Get());
    EXPECT_EQ(device.bGateSelectable, slot.bGateSelectable.Get());
    EXPECT_EQ(device.bCustomClocks, slot.bSetCustomClocks.Get());
    EXPECT_EQ(device.bDebounce, slot.bDIODebounce.Get());
    EXPECT_EQ(device.bDioStream, slot.bDIOStream.Get());
    EXPECT_EQ(device.bSpi, slot.bDIOSPI.Get());
    EXPECT_EQ(device.bClearFifo, slot.bClearFIFO.Get());
    EXPECT_EQ(device.Dacs, slot.ImmDACs.Get());
    EXPECT_EQ(device.bDacStream, slot.bDACStream.Get());
    EXPECT_EQ(device.bDacDioStream, slot.bDACDIOStream.Get());
    EXPECT_EQ(device.bDacBoardRange, slot.bDACBoardRange.Get());
    EXPECT_EQ(device.bDacChannelCal, slot.bDACChannelCal.Get());
    EXPECT_EQ(device.ImmediateAdcs, slot.ImmADCs.Get());
    EXPECT_EQ(device.bBlockAdc, slot.bADCBulk.Get());
    EXPECT_EQ(device.MuxChannels, slot.ADCMUXChannels.Get());
    EXPECT_EQ(device.ConfigBytes, slot.ConfigBytes.Get());
    EXPECT_EQ(device.RangeShift, slot.RangeShift.Get());
    EXPECT_EQ(int32_t(device.FlashSectors), slot.FlashSectors.Get());
    EXPECT_EQ(device.WatchdogBytes, slot.WDGBytes.Get());
  }
  // Two empty tables would agree on every ID, so this keeps the loop from passing with nothing
  // compared. After an early stop it can fail as well, merely because few IDs were counted.
  EXPECT_GT(known, 100u) << "the firmware models every family";
}

}  // namespace
}  // namespace travix::test
