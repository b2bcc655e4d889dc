// A session recorded through libusb, then replayed as a simulated device: the replay gives the
// application what the device on the bus gave, byte for byte.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/device_table.h"
#include "libusb/libusb_fixture.h"
#include "sim/registry.h"
#include "support/transcript.h"
#include "usb_bridge.h"

namespace travix::test {
namespace {


// Four packets of 512. The session asks for exactly this many bytes, so the read is complete
// without a short packet.
constexpr uint32_t kBulkBytes = 2048;

std::vector<uint8_t> BulkPattern() {
  std::vector<uint8_t> bytes(kBulkBytes);
  // The i / 255 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is
  // 7936 + 1, stored as 1. A block out of place therefore shows in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + i / 255);
  return bytes;
}

// Identity, EEPROM, digital I/O and a short bulk read, each result and byte kept.
void Session(uint32_t slot, TTranscript& out) {
  IdentitySession(slot, out);

  uint8_t eeprom[40];
  for (size_t i = 0; i < sizeof eeprom; ++i) eeprom[i] = uint8_t(0xC0 + i);
  out.Add(CustomEEPROMWrite(slot, 0x30, sizeof eeprom, eeprom));
  uint32_t size = sizeof eeprom;
  // Cleared, so that the bytes just written cannot pass for bytes read back.
  std::memset(eeprom, 0, sizeof eeprom);
  // Reads from four bytes before the written range: the first four results are what 0x2C to 0x2F
  // held, and the other 36 are the written values 0xC0 to 0xE3.
  out.Add(CustomEEPROMRead(slot, 0x2C, &size, eeprom));
  out.Add(eeprom, size);

  out.Add(DIO_Write8(slot, 1, 0xA5));
  uint8_t inputs[16] = {};
  out.Add(DIO_ReadAll(slot, inputs));
  out.Add(inputs, sizeof inputs);

  std::vector<uint8_t> bulk(kBulkBytes);
  uint32_t moved = 0;
  out.Add(KBX_GenericBulkIn(slot, 0x86, bulk.data(), uint32_t(bulk.size()), &moved));
  // The count goes in ahead of the data, and only the bytes that moved follow, so a shorter read
  // changes the transcript instead of adding unused buffer bytes.
  out.Add(moved);
  out.Add(bulk.data(), moved);
}

// The simulator lists its devices itself while a replay runs: a replay is no device on the bus.
struct TListedBySimulator {
  // Bound to a scope, so the setting is taken back even when an ASSERT leaves the test early, and
  // before TearDown runs.
  TListedBySimulator() { sim::SetListedBySimProvider(true); }
  ~TListedBySimulator() { sim::SetListedBySimProvider(false); }
};

class TLibusbRecordReplay : public TLibusbTest {
 protected:
  void TearDown() override {
    // Ends a recording that an early ASSERT left running. The result is ignored, as in a full run
    // the test has already stopped it.
    TRAVIX_RecordStop();
    TLibusbTest::TearDown();
  }
  std::string File = ::testing::TempDir() + "libusb_record_" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".pcap";
};

TEST_F(TLibusbRecordReplay, ARecordingThroughLibusbReplaysByteForByte) {
  // Started before the device is plugged, so that finding and opening it are part of the
  // recording.
  ASSERT_EQ(0u, TRAVIX_RecordStart(File.c_str()));
  uint32_t sim = 0;
  uint32_t slot = PlugAndFind(0x8040, kWin, &sim, 0x0102030405060708ull, "Recorded rig");
  const uint8_t lines[2] = {0x12, 0x34};
  // The last argument, 1, makes this a write to the simulated memory. The same function also reads
  // through the pointer, hence the const_cast.
  ASSERT_EQ(0u, TRAVIX_SimMemory(sim, TRAVIX_SIM_AREA_DIO_IN, 0, const_cast<uint8_t*>(lines), sizeof lines, 1));
  std::vector<uint8_t> pushed = BulkPattern();
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, pushed.data(), uint32_t(pushed.size())));
  TTranscript recorded;
  Session(slot, recorded);
  ASSERT_EQ(0u, TRAVIX_RecordStop());
  // Guards the final comparison: two sessions that both failed the same way would match as well.
  // The name and the pushed bytes show that the first one carried real data.
  ASSERT_NE(std::string::npos, std::string(recorded.Bytes.begin(), recorded.Bytes.end()).find("Recorded rig"));
  ASSERT_TRUE(std::search(recorded.Bytes.begin(), recorded.Bytes.end(), pushed.begin(), pushed.end()) !=
              recorded.Bytes.end())
      << "the bulk read got the pushed bytes";

  // The simulated device, its place on the bus and the library's state all go before the replay is
  // attached, so the second session can get its answers only from the recording.
  TRAVIX_SimReset();
  BridgeUnplugAll();
  ASSERT_TRUE(BridgeWaitForListed(0));
  ResetLibrary();
  TListedBySimulator listed;
  uint32_t replay = 0;
  ASSERT_EQ(0u, TRAVIX_SimAttachReplay(File.c_str(), TRAVIX_REPLAY_FAST, &replay));
  char path[256] = {};
  uint32_t size = sizeof path;
  ASSERT_EQ(0u, TRAVIX_SimDevicePath(replay, path, &size));
  EXPECT_NE(std::string::npos, std::string(path).find("libusb-")) << "the recorded libusb path: " << path;
  slot = EnumerateAndFindNewSlot();
  TTranscript replayed;
  Session(slot, replayed);
  EXPECT_EQ(recorded.Bytes, replayed.Bytes);
  char text[256] = {};
  uint32_t room = sizeof text, state = 99;
  ASSERT_EQ(0u, TRAVIX_SimReplayStatus(replay, &state, nullptr, nullptr, text, &room));
  EXPECT_STREQ("", text);
  // Equal bytes alone do not show that the recording was used up; the finished state does, and 99
  // above cannot be mistaken for it.
  EXPECT_EQ(TRAVIX_REPLAY_FINISHED, state);
}

}  // namespace
}  // namespace travix::test
