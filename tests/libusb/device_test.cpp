// A device with firmware driven through libusb: identity, EEPROM, digital I/O, a scan, and a
// transfer the device fails.
#include <cstring>

#include "core/device_table.h"
#include "libusb/libusb_fixture.h"

namespace travix::test {
namespace {

// Runs the public device calls end to end over the libusb path against a simulated device in slot
// 0. Each test plugs in a product, makes library calls and compares the results with what the
// simulator was given or now holds. Control transfers carry identity, EEPROM and digital I/O,
// while the ADC scan takes its samples from the bulk pipe.
class TLibusbDevice : public TLibusbTest {};

TEST_F(TLibusbDevice, IdentityAndEepromTravelThroughLibusb) {
  uint32_t sim = 0;
  ASSERT_EQ(0u, PlugAndFind(0x8001, kWin, &sim, 0x1122334455667788ull, "Bench rig"));
  // nameSize goes in as the buffer's capacity and comes back as the name's length, which the
  // string comparison relies on.
  uint32_t pid = 0, nameSize = 64, dioBytes = 0, counters = 0;
  char name[64] = {};
  ASSERT_EQ(0u, QueryDeviceInfo(0, &pid, &nameSize, name, &dioBytes, &counters));
  EXPECT_EQ(0x8001u, pid);
  EXPECT_EQ("Bench rig", std::string(name, nameSize));
  EXPECT_EQ(4u, dioBytes);
  uint64_t serial = 0;
  ASSERT_EQ(0u, GetDeviceSerialNumber(0, &serial));
  EXPECT_EQ(0x1122334455667788ull, serial);

  uint8_t written[200];  // several pieces
  // Multiplying by 13 gives 200 different byte values, so a lost, repeated or swapped piece cannot
  // go unnoticed.
  for (size_t i = 0; i < sizeof written; ++i) written[i] = uint8_t(i * 13 + 1);
  ASSERT_EQ(0u, CustomEEPROMWrite(0, 0x20, sizeof written, written));
  uint8_t read[200] = {};
  uint32_t size = sizeof read;
  ASSERT_EQ(0u, CustomEEPROMRead(0, 0x20, &size, read));
  EXPECT_EQ(sizeof read, size);
  EXPECT_EQ(0, std::memcmp(written, read, sizeof read));
}

TEST_F(TLibusbDevice, DigitalOutputsAndInputs) {
  uint32_t sim = PlugReady(0x8001);
  ASSERT_EQ(0u, DIO_Write8(0, 2, 0x5A));
  uint8_t driven[4] = {};
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_DIO_OUT, 0, driven, 4, 0));
  EXPECT_EQ(0x5A, driven[2]);
  const uint8_t inputs[4] = {0x11, 0x22, 0x33, 0x44};
  // The last argument selects writing to the device, so the array is only read, although the
  // parameter is not const.
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_DIO_IN, 0, const_cast<uint8_t*>(inputs), 4, 1));
  uint8_t line = 0;
  ASSERT_EQ(0u, DIO_Read8(0, 3, &line));
  EXPECT_EQ(0x44, line);
}

TEST_F(TLibusbDevice, AnAdcScanReadsItsSamplesFromTheBulkPipe) {
  uint32_t sim = PlugReady(0x8040);
  uint8_t block[20] = {};
  block[18] = 0x30;  // channels 0 to 3
  block[19] = 1;
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_ADC_CONFIG, 0, block, sizeof block, 1));
  for (uint16_t channel = 0; channel < 4; ++channel) {
    // Each channel is given 9 and then 1000 plus its number. The scan must return the second
    // value, so a 9 in the counts would mean the wrong sample was kept.
    const uint16_t sequence[] = {9, uint16_t(1000 + channel)};
    ASSERT_EQ(0u, TRAVIX_SimAdcSetSequence(sim, channel, sequence, 2));
  }
  uint16_t counts[16] = {};
  ASSERT_EQ(0u, ADC_GetScan(0, counts));
  EXPECT_EQ(1000, counts[0]);
  EXPECT_EQ(1003, counts[3]);
}

TEST_F(TLibusbDevice, AFailedTransferIsReportedAndTheNextOneWorks) {
  uint32_t sim = PlugReady(0x8001);
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 31));
  EXPECT_EQ(ERROR_GEN_FAILURE, DIO_Write8(0, 1, 0x77)) << "the device stalls the request";
  // Only one failure was queued, so the same call now succeeds without reopening the device.
  EXPECT_EQ(0u, DIO_Write8(0, 1, 0x78));
  EXPECT_FALSE(Slot(0).bDeviceWasHere) << "a stall is no removal";
}

}  // namespace
}  // namespace travix::test
