// The provider's own promises, below the library: reads that wait on a silent pipe end when
// the handle closes or the device leaves, and a large read keeps every byte in order.
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "libusb/libusb_fixture.h"
#include "usbhost/libusb/usb_errors.h"
#include "usbhost/libusb/usb_session.h"
#include "usbhost/libusb/vendor_setting.h"
#include "usbhost/interface_guids.h"
#include "usbhost/provider.h"

namespace travix::test {
namespace {

using usbhost::TProviderHandle;

class TLibusbProvider : public TLibusbTest {
 protected:
  // Opens the device through the provider alone, without GetDevices, so no slot of the library
  // holds it. A failed ASSERT leaves the later handles null, and TearDown checks for that.
  void SetUp() override {
    TLibusbTest::SetUp();
    Sim = Attach(0x8040, kWin);
    PutOnBus(Sim);
    std::vector<std::string> paths;
    Provider->ListInterfacePaths(WinUsbInterfaceGuid, paths);
    ASSERT_EQ(1u, paths.size());
    // Share mode 0 makes this open exclusive, which the sharing violation test relies on.
    ASSERT_EQ(0u, Provider->Open(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, 0, 0, &File));
    ASSERT_EQ(0u, Provider->WinUsbInitialize(File, &Interface));
  }
  void TearDown() override {
    // The interface handle was made from the file handle, so it is closed first, and both are
    // closed before the base class empties the bus.
    if (Interface) Provider->Close(Interface);
    if (File) Provider->Close(File);
    TLibusbTest::TearDown();
  }
  // Starts a blocking read on another thread. The buffer and the count are used by reference, so
  // they must outlive the read. The future of std::async waits in its destructor, so a test
  // declares it after them: it is then destroyed first, even when an ASSERT leaves early.
  std::future<DWORD> ReadLater(std::vector<UCHAR>& buffer, ULONG* transferred) {
    return std::async(std::launch::async, [this, &buffer, transferred] {
      return Provider->ReadPipe(Interface, 0x86, buffer.data(), ULONG(buffer.size()), transferred);
    });
  }

  usbhost::IDeviceProvider* Provider = usbhost::PlatformProvider();
  uint32_t Sim = 0;
  TProviderHandle* File = nullptr;
  TProviderHandle* Interface = nullptr;
};

TEST_F(TLibusbProvider, ASecondExclusiveOpenIsASharingViolation) {
  std::vector<std::string> paths;
  Provider->ListInterfacePaths(WinUsbInterfaceGuid, paths);
  TProviderHandle* second = nullptr;
  EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), Provider->Open(paths[0].c_str(), 0, 0, 0, &second));
  // Share mode 3 allows reading and writing, and the path matches no device, so the answer is
  // about the path and not about sharing.
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Provider->Open("\\\\?\\usb#vid_1209&pid_8040#nowhere", 0, 3, 0, &second));
}

TEST_F(TLibusbProvider, PipesAndSettingsComeFromTheDescriptors) {
  usbhost::USB_INTERFACE_DESCRIPTOR setting{};
  ASSERT_EQ(0u, Provider->QueryInterfaceSettings(Interface, 0, &setting));
  EXPECT_EQ(3, setting.bNumEndpoints);
  EXPECT_EQ(0xFF, setting.bInterfaceClass);
  // Setting 0 is the only one, so index 1 is the first past the end. Likewise the three endpoints
  // are pipes 0 to 2, and pipe 3 below ends the list.
  EXPECT_EQ(DWORD(ERROR_NO_MORE_ITEMS), Provider->QueryInterfaceSettings(Interface, 1, &setting));
  usbhost::WINUSB_PIPE_INFORMATION pipe{};
  ASSERT_EQ(0u, Provider->QueryPipe(Interface, 0, 0, &pipe));
  EXPECT_EQ(usbhost::UsbdPipeTypeBulk, pipe.PipeType);
  EXPECT_EQ(0x86, pipe.PipeId);
  EXPECT_EQ(512, pipe.MaximumPacketSize);
  EXPECT_EQ(DWORD(ERROR_NO_MORE_ITEMS), Provider->QueryPipe(Interface, 0, 3, &pipe));
}

TEST_F(TLibusbProvider, AReadOnASilentPipeEndsWhenTheHandleCloses) {
  std::vector<UCHAR> buffer(512);
  // Starts at 99, so the 0 expected at the end shows that the provider wrote the count even for an
  // aborted read.
  ULONG transferred = 99;
  auto read = ReadLater(buffer, &transferred);
  EXPECT_EQ(std::future_status::timeout, read.wait_for(std::chrono::milliseconds(50))) << "it waits for data";
  // Cancelling is enough to end the read. The handle itself stays open until TearDown, when no
  // thread is using it any more.
  Provider->CancelTransfers(Interface);
  // The wait returns as soon as the read ends; the 20 seconds are spent only when it hangs.
  ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(20)));
  EXPECT_EQ(DWORD(ERROR_OPERATION_ABORTED), read.get());
  EXPECT_EQ(0u, transferred);
}

TEST_F(TLibusbProvider, AReadOnASilentPipeEndsWhenTheDeviceLeaves) {
  std::vector<UCHAR> buffer(200000);  // several transfers in flight
  ULONG transferred = 99;
  auto read = ReadLater(buffer, &transferred);
  EXPECT_EQ(std::future_status::timeout, read.wait_for(std::chrono::milliseconds(50)));
  ASSERT_EQ(0u, TRAVIX_SimDetach(Sim));
  ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(20)));
  // The departure must be told apart from a cancel by the caller, which gets
  // ERROR_OPERATION_ABORTED in the test above.
  EXPECT_EQ(DWORD(ERROR_DEVICE_NOT_CONNECTED), read.get());
  UCHAR byte = 0;
  EXPECT_EQ(DWORD(ERROR_DEVICE_NOT_CONNECTED), Provider->WritePipe(Interface, 0x02, &byte, 1, &transferred))
      << "and everything after";
}

// Wake-ups of the library's threads (the event thread's and those of callers handling events).
uint64_t LibraryWakeups() {
  // Both counters only matter as differences: a test takes the sum before and after a quiet time.
  // They are loaded one after the other, so the sum is no exact snapshot, which a loose limit
  // allows for.
  const libusb::TEventCounters& counters = libusb::TUsbSession::Instance().Counters();
  return counters.Passes.load() + counters.CallerWakeups.load();
}

TEST_F(TLibusbProvider, TheLibrarysThreadsSleepWhileNothingHappens) {
  // A node that is always ready (poll never sleeps) makes thousands of passes in this time.
  constexpr auto kQuiet = std::chrono::milliseconds(300);
  // 30 wake-ups in 300 ms are one every 10 ms on average, which leaves room for a few timeouts but
  // none for a busy loop.
  constexpr uint64_t kFewWakeups = 30;
  uint64_t before = LibraryWakeups();
  std::this_thread::sleep_for(kQuiet);
  EXPECT_LT(LibraryWakeups() - before, kFewWakeups) << "an open device and no transfer";

  std::vector<UCHAR> buffer(200000);  // several transfers in flight, the caller handling events
  ULONG transferred = 0;
  auto read = ReadLater(buffer, &transferred);
  // Gives the read time to submit its transfers, so that the wake-ups of starting it fall before
  // the count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  before = LibraryWakeups();
  EXPECT_EQ(std::future_status::timeout, read.wait_for(kQuiet));
  EXPECT_LT(LibraryWakeups() - before, kFewWakeups) << "a read waiting on a silent pipe";

  // 1000 bytes are one packet of 512 and one of 488. The second is short, so it ends the read
  // although the buffer has room for 200000.
  std::vector<UCHAR> sent(1000, 0x5A);
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(Sim, 0x86, sent.data(), ULONG(sent.size())));
  ASSERT_EQ(std::future_status::ready, read.wait_for(std::chrono::seconds(20)));
  EXPECT_EQ(0u, read.get());
  EXPECT_EQ(1000u, transferred) << "and the data that comes ends it";
}

TEST_F(TLibusbProvider, ALargeReadEndsAtTheShortTransferWithEveryByteInOrder) {
  std::vector<UCHAR> sent(150000 + 1000);
  // i * 7 alone repeats every 256 bytes, and a block moved by that distance would go unnoticed.
  // The added i / 253 shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1, which is 1
  // after the cut to eight bits.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = UCHAR(i * 7 + i / 253);
  // 150000 is 292 packets of 512 and a last one of 496, so the read ends on a short packet well
  // before its 400000 bytes are full.
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(Sim, 0x86, sent.data(), 150000));
  std::vector<UCHAR> buffer(400000, 0xEE);
  ULONG transferred = 0;
  ASSERT_EQ(0u, Provider->ReadPipe(Interface, 0x86, buffer.data(), ULONG(buffer.size()), &transferred));
  ASSERT_EQ(150000u, transferred);
  EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 150000, buffer.begin()));
  // The first read had transfers queued beyond the short one. Had any of them stayed active, it
  // would have taken these 1000 bytes and the next read would miss them.
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(Sim, 0x86, sent.data() + 150000, 1000));
  ASSERT_EQ(0u, Provider->ReadPipe(Interface, 0x86, buffer.data(), 1000, &transferred));
  EXPECT_EQ(1000u, transferred);
  EXPECT_TRUE(std::equal(sent.begin() + 150000, sent.end(), buffer.begin())) << "the cancelled reads took nothing";
}

TEST(LibusbErrors, EachLibusbFailureHasTheWindowsDriversCode) {
  // Several libusb errors share code 31, the general failure, and -1000, which is no libusb error,
  // shows that unknown values end there too. 1167 is ERROR_DEVICE_NOT_CONNECTED, the code the
  // silent pipe test expects after an unplug.
  const struct {
    int Error;
    DWORD Code;
  } table[] = {{LIBUSB_SUCCESS, 0},        {LIBUSB_ERROR_NO_DEVICE, 1167}, {LIBUSB_ERROR_TIMEOUT, 121},
               {LIBUSB_ERROR_PIPE, 31},    {LIBUSB_ERROR_ACCESS, 5},       {LIBUSB_ERROR_BUSY, 170},
               {LIBUSB_ERROR_NO_MEM, 8},   {LIBUSB_ERROR_OVERFLOW, 234},   {LIBUSB_ERROR_IO, 31},
               {LIBUSB_ERROR_OTHER, 31},   {-1000, 31}};
  for (const auto& row : table) EXPECT_EQ(row.Code, libusb::Win32FromLibusb(row.Error)) << row.Error;
  // libusb reports the same status for both cancels, so the second argument decides: 995 is
  // ERROR_OPERATION_ABORTED, and with true it becomes 1167.
  EXPECT_EQ(995u, libusb::Win32FromTransferStatus(LIBUSB_TRANSFER_CANCELLED, false));
  EXPECT_EQ(1167u, libusb::Win32FromTransferStatus(LIBUSB_TRANSFER_CANCELLED, true)) << "cancelled by an unplug";
}

TEST(LibusbVendorSetting, ListsAreParsedStrictlyButKeepTheGoodEntries) {
  // Commas, blanks and line ends separate entries, and # hides the rest of its line. Hex digits
  // may be in either case, with or without 0x. A repeated ID is kept once, at its first place. In
  // "1209,12345,zz" the five digits are too many: the error names that first bad entry, not zz,
  // and 1209 is still kept.
  const struct {
    const char* Text;
    std::vector<uint16_t> Ids;
    const char* Error;
  } cases[] = {{"1209", {0x1209}, ""},
               {"0x1209, 04b4,1209", {0x1209, 0x04B4}, ""},
               {"# ours\n1209\n\n04B4  # the loader's\n", {0x1209, 0x04B4}, ""},
               {"1209,12345,zz", {0x1209}, "12345"},
               {"", {}, ""}};
  for (const auto& c : cases) {
    std::vector<uint16_t> ids;
    std::string error;
    EXPECT_EQ(*c.Error == 0, libusb::ParseVendorList(c.Text, ids, error)) << c.Text;
    EXPECT_EQ(c.Ids, ids) << c.Text;
    EXPECT_EQ(c.Error, error) << c.Text;
  }
}

}  // namespace
}  // namespace travix::test
