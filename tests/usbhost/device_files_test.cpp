/*
 * Opens simulated CyUSB devices by path and checks how the resulting handles share, fail, complete
 * requests and close. A test attaches a device, turns its id into a path and opens that; where it
 * needs to know whether a handle works, it sends one descriptor read through ReadDescriptor.
 * Refusals are told apart by the thread's last error, so that value is read straight after the
 * failing call, and is preset where a leftover could pass for the answer.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "sim/sim_client.h"

namespace travix::test {
namespace {

class DeviceFilesTest : public TSimHostTest {};

// Sends the standard USB request for the 18-byte device descriptor (type 0x80, request 6, value
// 0x0100). The buffer is local, so even an overlapped request must be finished when this returns.
BOOL ReadDescriptor(HANDLE file, DWORD* returned = nullptr, OVERLAPPED* overlapped = nullptr) {
  std::vector<uint8_t> buffer = CyControlHeader(0x80, 6, 0x0100, 0, 18);
  // One buffer serves as input and output: the request header, then room for the 18 descriptor
  // bytes.
  buffer.resize(CYUSB_HEADER_SIZE + 18);
  DWORD ignored = 0;
  return usbhost::DeviceIoControl(file, IOCTL_CYUSB_CONTROL_TRANSFER, buffer.data(), static_cast<DWORD>(buffer.size()),
                         buffer.data(), static_cast<DWORD>(buffer.size()), returned ? returned : &ignored, overlapped);
}

TEST_F(DeviceFilesTest, ShareModeZeroIsExclusiveBetweenOpens) {
  // Two opens coexist only if both share. A zero from either side is enough to refuse the second,
  // whichever came first.
  constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;
  struct TCase {
    DWORD first, second;
    DWORD secondError;  // 0: the second open succeeds
  } cases[] = {
      {kShared, kShared, 0},
      {kShared, 0, ERROR_SHARING_VIOLATION},
      {0, kShared, ERROR_SHARING_VIOLATION},
      {0, 0, ERROR_SHARING_VIOLATION},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << ", second " << c.second);
    // A new device for each case, so no open from an earlier case can cause the sharing violation.
    std::string path = SimPath(AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB));
    HANDLE first = OpenPath(path, c.first);
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    HANDLE second = OpenPath(path, c.second);
    if (c.secondError == 0) {
      EXPECT_NE(INVALID_HANDLE_VALUE, second);
      CloseHandle(second);
    } else {
      EXPECT_EQ(INVALID_HANDLE_VALUE, second);
      EXPECT_EQ(c.secondError, GetLastError());
    }
    // Once the first open is closed, the device may be opened exclusively again.
    EXPECT_TRUE(CloseHandle(first));
    // Opening with share mode 0 succeeds only when no other open is left, so this also shows that
    // the refused second open left nothing behind.
    HANDLE again = OpenPath(path, 0);
    EXPECT_NE(INVALID_HANDLE_VALUE, again);
    CloseHandle(again);
  }
}

TEST_F(DeviceFilesTest, UnknownAndUnpluggedPathsAreNotFound) {
  EXPECT_EQ(INVALID_HANDLE_VALUE, OpenPath("\\\\?\\usb#vid_1209&pid_8001#nothing#{}"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  // Taken while the device is still attached: the path is well formed and fails below only because
  // its device has gone.
  std::string path = SimPath(simId);
  ASSERT_EQ(0u, TRAVIX_SimDetach(simId));
  EXPECT_EQ(INVALID_HANDLE_VALUE, OpenPath(path));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST_F(DeviceFilesTest, ClosedAndForeignHandlesFailWithInvalidHandle) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  HANDLE file = OpenPath(SimPath(simId));
  ASSERT_TRUE(ReadDescriptor(file));
  ASSERT_TRUE(CloseHandle(file));
  // The next open must not bring the closed value back to life.
  HANDLE other = OpenPath(SimPath(simId));
  EXPECT_NE(file, other);

  // The address of a local stands for a handle value that no open ever returned.
  int foreign = 0;
  for (HANDLE bad : {file, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, static_cast<HANDLE>(&foreign)}) {
    // Cleared on each pass, so the error left by the previous bad handle cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(ReadDescriptor(bad));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  }
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  // The failed calls on the old value must not have touched the newer handle to the same device.
  EXPECT_TRUE(ReadDescriptor(other));
  EXPECT_TRUE(CloseHandle(other));
  EXPECT_EQ(0u, [&] { uint32_t n = 0; TRAVIX_SimOpenHandles(simId, &n); return n; }());
}

TEST_F(DeviceFilesTest, OverlappedRequestsCompleteInTheCall) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  HANDLE file = OpenPath(SimPath(simId));

  OVERLAPPED overlapped{};
  DWORD returned = 0;
  EXPECT_TRUE(ReadDescriptor(file, &returned, &overlapped));
  // The count includes the header, not just the 18 bytes of data.
  EXPECT_EQ(CYUSB_HEADER_SIZE + 18, returned);
  DWORD transferred = 0;
  EXPECT_TRUE(usbhost::GetOverlappedResult(file, &overlapped, &transferred, TRUE));
  EXPECT_EQ(CYUSB_HEADER_SIZE + 18, transferred);

  // The second case is a request that fails with error 0: the call must still return FALSE, and
  // the last error must read 0.
  struct TCase {
    uint32_t injected;
    DWORD lastError;
  } cases[] = {{ERROR_SEM_TIMEOUT, ERROR_SEM_TIMEOUT}, {0, 0}};
  for (const TCase& c : cases) {
    ASSERT_EQ(0u, TRAVIX_SimFailNext(simId, 1, c.injected));
    // A fresh structure, so the outcome of the previous request cannot be read back as this one's.
    overlapped = OVERLAPPED{};
    // A value neither case expects. In the zero case it proves that the call sets the last error
    // to 0 rather than leaving it alone.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReadDescriptor(file, &returned, &overlapped));
    EXPECT_EQ(c.lastError, GetLastError());
    // Preset again, because GetOverlappedResult must take the error from the request's own
    // outcome, not from what DeviceIoControl left on the thread.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(usbhost::GetOverlappedResult(file, &overlapped, &transferred, TRUE));
    EXPECT_EQ(c.lastError, GetLastError());
  }
  CloseHandle(file);
}

// A handle closed by one thread while others are inside calls on it: every call completes
// or fails with 6, and the device is released once the last call is out (ASan would catch a
// use after free).
TEST_F(DeviceFilesTest, CloseWhileOtherThreadsTransfer) {
  uint32_t simId = AttachSim(0x8001, TRAVIX_SIM_PATH_CYUSB);
  ASSERT_EQ(0u, TRAVIX_SimLogCapture(simId, 0));
  // Repeated because the close meets the workers at a different point each time.
  for (int round = 0; round < 20; ++round) {
    HANDLE file = OpenPath(SimPath(simId));
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::atomic<int> done{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t)
      workers.emplace_back([&] {
        // Each worker reads until its first failure, which the close brings about. The last error
        // is per thread, so each judges only its own call.
        while (true) {
          if (ReadDescriptor(file)) {
            ++done;
            continue;
          }
          if (GetLastError() != ERROR_INVALID_HANDLE) ++unexpected;
          return;
        }
      });
    while (done.load() < 20) std::this_thread::yield();
    EXPECT_TRUE(CloseHandle(file));
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(0, unexpected.load());
    // Starts at a value that cannot pass for the expected 0 if the call writes nothing.
    uint32_t open = 99;
    TRAVIX_SimOpenHandles(simId, &open);
    EXPECT_EQ(0u, open);
  }
}

}  // namespace
}  // namespace travix::test
