/*
 * Sends raw DeviceIoControl calls to a simulated CyUSB device to pin down how its buffers are laid
 * out. A control transfer carries a 38-byte header and its data stage in one buffer, while a data
 * transfer sends the header alone and moves its bytes through the output buffer. The fixture gives
 * each test a fresh device and handle, and results are checked both from the call and from the
 * device's log. The table-driven tests start from a valid request and bend one thing per case, so
 * a failure points at one rule.
 */
#include <cstring>
#include <functional>
#include <vector>

#include "sim/sim_client.h"

namespace travix::test {
namespace {

class CyUsbDriverTest : public TSimHostTest {
 protected:
  // The base set-up runs first and the base teardown last, so the handle is opened and closed
  // while the host set-up is in place.
  void SetUp() override {
    TSimHostTest::SetUp();
    // The last argument comes back from the read at 0x1DF8 low byte first, as 0x88 up to 0x11.
    simId = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB, 0x1122334455667788ull);
    file = OpenPath(SimPath(simId));
  }
  void TearDown() override {
    CloseHandle(file);
    TSimHostTest::TearDown();
  }

  // EXPECT does not stop the function, so an empty log needs the zeroed transfer; calling back()
  // on an empty vector is undefined.
  TTravixSimTransfer LastLogged() {
    std::vector<TLoggedTransfer> log = ReadSimLog(simId);
    EXPECT_FALSE(log.empty());
    return log.empty() ? TTravixSimTransfer{} : log.back().Transfer;
  }

  uint32_t simId = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
};

TEST_F(CyUsbDriverTest, ControlTransfersReturnHeaderAndDataStage) {
  // IN with separate buffers: the output gets the header back, then the data stage.
  std::vector<uint8_t> in = CyControlHeader(0xC0, 0xA2, 0x1DF8, 0, 8);
  in.resize(CYUSB_HEADER_SIZE + 8);
  // The 0xEE fill makes bytes that the call did not write stand out in the comparisons.
  std::vector<uint8_t> out(in.size(), 0xEE);
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(file, IOCTL_CYUSB_CONTROL_TRANSFER, in.data(), 46, out.data(), 46, &returned, nullptr));
  EXPECT_EQ(46u, returned);
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + CYUSB_HEADER_SIZE, out.begin()));
  EXPECT_EQ((std::vector<uint8_t>{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}),
            std::vector<uint8_t>(out.begin() + CYUSB_HEADER_SIZE, out.end()));

  // An IN answer shorter than asked for: returned counts the bytes there are.
  std::vector<uint8_t> shortRead = CyControlHeader(0xC0, 0xA3, 0x8000, 1, 16);
  shortRead.resize(CYUSB_HEADER_SIZE + 16);
  ASSERT_TRUE(DeviceIoControl(file, IOCTL_CYUSB_CONTROL_TRANSFER, shortRead.data(), 54, shortRead.data(), 54,
                              &returned, nullptr));
  // 16 bytes were asked for in a 54-byte buffer, but the answer has 3, so the count is 38 + 3 =
  // 41.
  EXPECT_EQ(CYUSB_HEADER_SIZE + 3, returned);

  // OUT: returned is the whole buffer.
  std::vector<uint8_t> write = CyControlHeader(0x40, 0xA2, 0x1E00, 0, 5);
  const uint8_t payload[5] = {1, 2, 3, 4, 5};
  write.resize(CYUSB_HEADER_SIZE + 5);
  std::memcpy(write.data() + CYUSB_HEADER_SIZE, payload, 5);
  ASSERT_TRUE(DeviceIoControl(file, IOCTL_CYUSB_CONTROL_TRANSFER, write.data(), 43, write.data(), 43, &returned,
                              nullptr));
  EXPECT_EQ(43u, returned);
  uint8_t stored[5] = {};
  // Reading the memory area directly shows that the payload reached the device, without relying on
  // another USB transfer.
  ASSERT_EQ(0u, TRAVIX_SimMemory(simId, TRAVIX_SIM_AREA_EEPROM, 0x1E00, stored, 5, 0));
  EXPECT_EQ(0, std::memcmp(stored, payload, 5));
}

TEST_F(CyUsbDriverTest, MalformedControlHeadersFailWithInvalidParameter) {
  using TBuffer = std::vector<uint8_t>;
  // A case may change the header bytes, either size, or both; the sizes are passed by reference
  // for that.
  struct TCase {
    const char* name;
    std::function<void(TBuffer& header, DWORD& inSize, DWORD& outSize)> mangle;
    DWORD error;  // 0: still well formed
  } cases[] = {
      {"any time-out", [](TBuffer& h, DWORD&, DWORD&) { h[8] = 0xFF, h[11] = 0xFF; }, 0},
      {"buffers past 64 KiB, the low 16 bits in the header",
       [](TBuffer& h, DWORD& in, DWORD& out) {
         // Both sizes become 46 + 0x10000 = 65582, a data stage of 65544 bytes. Its low 16 bits
         // are still 8, which matches the unchanged header.
         h.resize(h.size() + 0x10000);
         in = out = in + 0x10000;
       },
       0},
      {"byte 12", [](TBuffer& h, DWORD&, DWORD&) { h[12] = 1; }, 87},
      {"endpoint address", [](TBuffer& h, DWORD&, DWORD&) { h[13] = 0x86; }, 87},
      {"byte 20", [](TBuffer& h, DWORD&, DWORD&) { h[20] = 1; }, 87},
      {"bytes 26 to 29", [](TBuffer& h, DWORD&, DWORD&) { h[29] = 1; }, 87},
      {"data offset", [](TBuffer& h, DWORD&, DWORD&) { h[30] = 40; }, 87},
      {"data length unlike the setup length", [](TBuffer& h, DWORD&, DWORD&) { h[34] = 7; }, 87},
      {"data length above 16 bits", [](TBuffer& h, DWORD&, DWORD&) { h[36] = 1; }, 87},
      {"input size", [](TBuffer&, DWORD& in, DWORD&) { in -= 1; }, 87},
      {"output size", [](TBuffer&, DWORD&, DWORD& out) { out += 1; }, 87},
      {"header only", [](TBuffer&, DWORD& in, DWORD& out) { in = out = 38; }, 87},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBuffer buffer = CyControlHeader(0xC0, 0xA2, 0x1DF8, 0, 8);
    // The spare byte keeps the "output size" case, which claims 47 bytes, inside the allocation.
    buffer.resize(CYUSB_HEADER_SIZE + 8 + 1);
    DWORD inSize = CYUSB_HEADER_SIZE + 8, outSize = inSize;
    c.mangle(buffer, inSize, outSize);
    // Copied after the mangling and before the call, because the same buffer serves as output and
    // may be overwritten.
    TBuffer sent(buffer.begin(), buffer.begin() + CYUSB_HEADER_SIZE);
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(file, IOCTL_CYUSB_CONTROL_TRANSFER, buffer.data(), inSize, buffer.data(), outSize,
                              &returned, nullptr);
    EXPECT_EQ(c.error == 0, ok != 0);
    if (!ok) {
      // Read before LastLogged, whose own calls could change the thread's last error.
      EXPECT_EQ(c.error, GetLastError());
    }
    TTravixSimTransfer logged = LastLogged();
    EXPECT_EQ(c.error, logged.result);
    // Refused requests are logged as well, with the header as sent and the request code decoded
    // from it.
    EXPECT_EQ(1, logged.cyHeaderValid);
    EXPECT_EQ(0, std::memcmp(sent.data(), logged.cyHeader, CYUSB_HEADER_SIZE));
    EXPECT_EQ(0xA2, logged.request);
  }
}

TEST_F(CyUsbDriverTest, DataTransfersTakeTheHeaderAloneAndMoveTheOutputBuffer) {
  std::vector<uint8_t> data = {9, 8, 7, 6};
  DWORD returned = 0;
  std::vector<uint8_t> header = CyDataHeader(0x02);
  // Even for this OUT write the payload sits in the output buffer. The returned count is the 4
  // data bytes, without the header that control transfers include.
  ASSERT_TRUE(DeviceIoControl(file, IOCTL_CYUSB_DATA_TRANSFER, header.data(), 38, data.data(), 4, &returned, nullptr));
  EXPECT_EQ(4u, returned);
  TTravixSimTransfer logged = LastLogged();
  EXPECT_EQ(1u, logged.kind);
  EXPECT_EQ(0x02, logged.pipeId);

  struct TCase {
    const char* name;
    uint8_t pipeId;
    size_t dirtyByte;  // 13: none besides the pipe id
    DWORD inSize;
  } cases[] = {
      {"byte 0", 0x86, 0, 38},
      {"byte 37", 0x86, 37, 38},
      {"header with a data stage", 0x86, 13, 42},
      {"no such pipe", 0x84, 13, 38},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = CyDataHeader(c.pipeId);
    // 42 is the header plus 4 bytes, the input size of the "header with a data stage" case; the
    // other cases send only the first 38.
    bad.resize(42);
    // Offset 13 holds the pipe id, so writing 1 there would replace the pipe under test.
    if (c.dirtyByte != 13) bad[c.dirtyByte] = 1;
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_CYUSB_DATA_TRANSFER, bad.data(), c.inSize, data.data(), 4, &returned,
                                 nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(ERROR_INVALID_PARAMETER, LastLogged().result);
  }
}

TEST_F(CyUsbDriverTest, UnknownControlCodesAreNotTransfers) {
  std::vector<uint8_t> header = CyControlHeader(0x80, 6, 0x0100, 0, 0);
  DWORD returned = 0;
  // The header is well formed, so only the control code can cause the refusal. Unlike a malformed
  // header, an unknown code leaves no log entry.
  EXPECT_FALSE(DeviceIoControl(file, 0x220024, header.data(), 38, header.data(), 38, &returned, nullptr));
  EXPECT_EQ(ERROR_INVALID_FUNCTION, GetLastError());
  // Starting from 99 means the 0 must have been written by the call.
  uint32_t count = 99;
  TRAVIX_SimLogCount(simId, &count);
  EXPECT_EQ(0u, count);
}

}  // namespace
}  // namespace travix::test
