// Recording USB transfers into a pcap file: the records of simulated devices on both driver
// paths read back, the status mapping, the start and stop codes, and records lost to a full queue.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>

#include "support/sim_fixture.h"
#include "record/pcap_reader.h"
#include "usbhost/record/recorder.h"

namespace travix::test {
namespace {

using usbhost::record::UsbmonStatus;

// Runs library calls against simulated devices while a recording is on, stops the recording, then
// reads the file back and compares its packets with what the calls sent and received. The file is
// read only after TRAVIX_RecordStop has succeeded. Submits and completions are paired by their Id,
// since a completion is matched to its request through the submit's setup bytes. The fixture ends
// the recording and resets the queue limit after each test, as both outlast a single test body.
std::string TempCapture(const char* name) {
  return ::testing::TempDir() + name + ".pcap";
}

class RecordTest : public TSimTest {
 protected:
  void TearDown() override {
    // A failed ASSERT leaves the test body early, so the recording may still run here; stopping it
    // when none runs returns 0 and does no harm. The limit is then replaced so that the queue of
    // one set by the loss test does not reach the next test.
    TRAVIX_RecordStop();
    usbhost::record::SetQueueLimit(0);
    TSimTest::TearDown();
  }

  // The completions of control transfers with this request code.
  static std::vector<TPacket> Completions(const TCapture& capture, uint8_t request) {
    // The request code is taken from the control submit with the same Id, so a completion whose
    // submit was not seen earlier in the file is left out.
    std::map<uint64_t, uint8_t> requestOf;
    std::vector<TPacket> found;
    for (const TPacket& packet : capture.Packets) {
      if (packet.Usb.Type == 'S' && packet.Usb.TransferType == 2) requestOf[packet.Usb.Id] = packet.Request();
      if (packet.Usb.Type == 'C' && requestOf.count(packet.Usb.Id) && requestOf[packet.Usb.Id] == request)
        found.push_back(packet);
    }
    return found;
  }

  // Returns the first match in file order, or null. The pointer leads into the capture's own list,
  // so the capture must outlive it.
  static const TPacket* Find(const TCapture& capture, uint8_t type, uint8_t endpoint, uint8_t transferType) {
    for (const TPacket& packet : capture.Packets)
      if (packet.Usb.Type == type && packet.Usb.Endpoint == endpoint && packet.Usb.TransferType == transferType)
        return &packet;
    return nullptr;
  }
};

// The parameter is the driver path, kCy or kWin, so the same session must give the same records on
// both.
class RecordPathTest : public RecordTest, public ::testing::WithParamInterface<uint32_t> {};

// A bench session in short: identity, an EEPROM read, digital outputs, bulk both ways, and a
// request the device fails; every transfer as a submit and its completion.
TEST_P(RecordPathTest, SessionReadsBackWithEveryTransfer) {
  std::string file = TempCapture(GetParam() == kCy ? "session_cy" : "session_win");
  // Recording starts before the device is attached, because the open note checked below is written
  // only while a recording runs.
  ASSERT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
  uint32_t sim = 0;
  uint32_t slot = AttachAndFind(0x8040, GetParam(), &sim);
  TTravixCapabilities caps = {};
  caps.StructSize = sizeof caps;
  ASSERT_EQ(0u, TRAVIX_QueryCapabilities(slot, &caps)) << "reads the device descriptor";
  ASSERT_GT(caps.DIOBytes, 0u);
  std::vector<uint8_t> outputs(caps.DIOBytes, 0xA5);
  ASSERT_EQ(0u, DIO_WriteAll(slot, outputs.data()));
  uint8_t eeprom[4] = {0x11, 0x22, 0x33, 0x44};
  ASSERT_EQ(0u, CustomEEPROMWrite(slot, 8, sizeof eeprom, eeprom));
  uint8_t back[4] = {};
  uint32_t size = sizeof back;
  ASSERT_EQ(0u, CustomEEPROMRead(slot, 8, &size, back));
  const uint8_t samples[6] = {1, 2, 3, 4, 5, 6};
  // Six bytes are queued but the read below asks for four, so the completion must hold 1, 2, 3, 4
  // and not all that the device had.
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(sim, 0x86, samples, sizeof samples));
  uint8_t in[4] = {};
  uint32_t moved = 0;
  ASSERT_EQ(0u, KBX_GenericBulkIn(slot, 0x86, in, sizeof in, &moved));
  uint8_t out[3] = {9, 8, 7};
  ASSERT_EQ(0u, KBX_GenericBulkOut(slot, 0x02, out, sizeof out, &moved));
  // Makes the next transfer fail with code 31, which must come back as status -32 with the 31 kept
  // in StartFrame.
  ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, 31));
  uint8_t version[3];
  uint32_t versionSize = sizeof version;
  EXPECT_NE(0u, GenericVendorRead(slot, 0xA3, 0x8000, 1, &versionSize, version)) << "the device stalls it";
  ASSERT_EQ(0u, TRAVIX_RecordStop());

  TCapture capture = ReadCapture(file);
  ASSERT_TRUE(capture.Valid);
  std::map<uint64_t, int> submits, completions;
  bool opened = false;
  for (const TPacket& packet : capture.Packets) {
    if (packet.Usb.Type == 'S') ++submits[packet.Usb.Id];
    if (packet.Usb.Type == 'C') ++completions[packet.Usb.Id];
    if (packet.Usb.Type == 'E' && packet.Text().find("pid=8040") != std::string::npos)
      opened |= packet.Text().find(GetParam() == kCy ? "driver=CyUSB" : "driver=WinUSB") != std::string::npos;
  }
  EXPECT_TRUE(opened) << "an open note names the product and the driver path";
  // Comparing the maps catches a submit without a completion and the reverse; the loop below then
  // rules out an Id used twice, which equal counts of two would hide.
  EXPECT_EQ(submits, completions) << "one submit and one completion per transfer";
  for (const auto& [id, count] : submits) EXPECT_EQ(1, count) << "URB " << id;

  std::vector<TPacket> vendor = Completions(capture, 0xA3);
  ASSERT_FALSE(vendor.empty());
  EXPECT_EQ(-32, vendor.back().Usb.Status) << "a stall is -EPIPE";
  EXPECT_EQ(31, vendor.back().Usb.StartFrame) << "the library's own code kept";

  bool eepromSeen = false;
  for (const TPacket& packet : capture.Packets)
    eepromSeen |= packet.Usb.Type == 'C' && packet.Usb.Endpoint == 0x80 &&
                  packet.Data == std::vector<uint8_t>(eeprom, eeprom + 4);
  EXPECT_TRUE(eepromSeen) << "the EEPROM bytes read are in a control completion";
  bool outputsSeen = false, descriptorSeen = false;
  for (const TPacket& packet : capture.Packets) {
    // The data stage may be longer than the outputs, so only its first caps.DIOBytes bytes are
    // compared.
    outputsSeen |= packet.Usb.Type == 'S' && packet.Usb.TransferType == 2 && packet.Usb.Endpoint == 0 &&
                   packet.Data.size() >= outputs.size() &&
                   std::equal(outputs.begin(), outputs.end(), packet.Data.begin());
    // A standard device descriptor is 18 bytes long and has its type, 1, in the second byte.
    descriptorSeen |= packet.Usb.Type == 'C' && packet.Data.size() >= 18 && packet.Data[1] == 1;
  }
  EXPECT_TRUE(outputsSeen) << "the digital outputs are in a control submit's data stage";
  EXPECT_TRUE(descriptorSeen) << "the device descriptor as read";

  const TPacket* readSubmit = Find(capture, 'S', 0x86, 3);
  const TPacket* readDone = Find(capture, 'C', 0x86, 3);
  ASSERT_TRUE(readSubmit && readDone);
  EXPECT_EQ(4u, readSubmit->Usb.Length);
  EXPECT_EQ(std::vector<uint8_t>(samples, samples + 4), readDone->Data);
  const TPacket* writeSubmit = Find(capture, 'S', 0x02, 3);
  ASSERT_TRUE(writeSubmit);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), writeSubmit->Data);
  EXPECT_EQ(readDone->Usb.Device, writeSubmit->Usb.Device);
}

INSTANTIATE_TEST_SUITE_P(Paths, RecordPathTest, ::testing::Values(kCy, kWin), PathName);

TEST_F(RecordTest, VendorRequestCarriesSetupAndData) {
  // Attached before the recording starts, so that opening the device adds no packets and the count
  // of exactly two holds.
  AttachReady(0x8040, kWin);
  const uint32_t slot = 0;
  std::string file = TempCapture("vendor");
  ASSERT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
  uint8_t version[3] = {};
  uint32_t size = sizeof version;
  ASSERT_EQ(0u, GenericVendorRead(slot, 0xA3, 0x8000, 1, &size, version));
  ASSERT_EQ(0u, TRAVIX_RecordStop());
  TCapture capture = ReadCapture(file);
  ASSERT_TRUE(capture.Valid);
  ASSERT_EQ(2u, capture.Packets.size()) << "a submit and a completion, nothing else";
  const TPacket& submit = capture.Packets[0];
  EXPECT_EQ('S', submit.Usb.Type);
  // -115 is -EINPROGRESS, the status usbmon gives a submit that has no result yet.
  EXPECT_EQ(-115, submit.Usb.Status);
  // Vendor read from the device, request 0xA3, then value 0x8000, index 1 and length 3, each low
  // byte first.
  const uint8_t setup[8] = {0xC0, 0xA3, 0x00, 0x80, 0x01, 0x00, 0x03, 0x00};
  EXPECT_EQ(0, std::memcmp(setup, submit.Usb.Setup, 8));
  const TPacket& done = capture.Packets[1];
  EXPECT_EQ(submit.Usb.Id, done.Usb.Id);
  EXPECT_EQ(0, done.Usb.Status);
  EXPECT_EQ(std::vector<uint8_t>(version, version + size), done.Data);
  EXPECT_LE(submit.Usb.Seconds * 1000000 + submit.Usb.Microseconds, done.Usb.Seconds * 1000000 + done.Usb.Microseconds);
}

TEST_F(RecordTest, FullQueueLosesRecordsAndMarksThem) {
  AttachReady(0x8040, kCy);
  const uint32_t slot = 0;
  usbhost::record::SetQueueLimit(1);
  std::string file = TempCapture("lost");
  ASSERT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
  constexpr int kRequests = 300;
  for (int i = 0; i < kRequests; ++i) {
    uint8_t version[3];
    uint32_t size = sizeof version;
    ASSERT_EQ(0u, GenericVendorRead(slot, 0xA3, 0x8000, 1, &size, version)) << "the transfer never fails for it";
  }
  ASSERT_EQ(0u, TRAVIX_RecordStop());
  TCapture capture = ReadCapture(file);
  ASSERT_TRUE(capture.Valid);
  uint64_t transferRecords = 0, lost = 0;
  for (const TPacket& packet : capture.Packets) {
    if (packet.Usb.Type == 'E') {
      EXPECT_EQ(-105, packet.Usb.Status) << "the loss marker";
      // A marker carries in Length how many records were lost, so one marker can stand for many.
      EXPECT_GT(packet.Usb.Length, 0u);
      lost += packet.Usb.Length;
    } else {
      ++transferRecords;
    }
  }
  EXPECT_GT(lost, 0u) << "a queue of one cannot keep up";
  // 300 requests make 600 records, a submit and a completion each; how many are lost depends on
  // timing, but written plus lost must come to 600.
  EXPECT_EQ(2u * kRequests, transferRecords + lost) << "every record is written or counted lost";
}

TEST_F(RecordTest, StartAndStopCodes) {
  std::string file = TempCapture("codes");
  EXPECT_EQ(87u, TRAVIX_RecordStart(nullptr));
  EXPECT_EQ(87u, TRAVIX_RecordStart(""));
  EXPECT_EQ(3u, TRAVIX_RecordStart("/nonexistent-dir/x.pcap"));
  EXPECT_EQ(0u, TRAVIX_RecordStop()) << "no recording runs";
  ASSERT_EQ(0u, TRAVIX_RecordStart(file.c_str()));
  // A second start is refused while the first recording runs, and the file must still read back as
  // valid afterwards.
  EXPECT_EQ(183u, TRAVIX_RecordStart(file.c_str()));
  EXPECT_EQ(0u, TRAVIX_RecordStop());
  TCapture capture = ReadCapture(file);
  EXPECT_TRUE(capture.Valid) << "an empty recording is still a pcap file";
  EXPECT_TRUE(capture.Packets.empty());
}

TEST(RecordStatusTest, Win32CodesAsTheKernelReportsThem) {
  // The last pair, 12345, stands for a code with no mapping of its own and must give the general
  // -71.
  const struct {
    uint32_t win32;
    int32_t status;
  } cases[] = {{0, 0}, {31, -32}, {1167, -19}, {995, -104}, {121, -110}, {87, -22}, {12345, -71}};
  for (const auto& c : cases) EXPECT_EQ(c.status, UsbmonStatus(c.win32)) << c.win32;
}

}  // namespace
}  // namespace travix::test
