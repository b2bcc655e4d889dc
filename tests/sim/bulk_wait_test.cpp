// Bulk IN reads that find nothing wait as a driver does: for data pushed later or made by a
// source, for the driver's time-out, and no longer than the device or the handle lives.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sim/registry.h"
#include "sim/sim_client.h"

namespace travix::test {
namespace {

using TBytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Makes `Remaining` bytes counting up from 0, one byte per read, each at a time set from
// the previous read, so a read must wait for it.
class TCountingSource final : public sim::TInSource {
 public:
  explicit TCountingSource(uint32_t count) : Remaining(count) {}
  uint32_t Read(sim::TSimDevice&, uint8_t* data, uint32_t length, uint64_t nowNs, uint64_t* retryAtNs) override {
    if (Remaining == 0 || length == 0) return 0;  // nothing coming
    if (nowNs < ReadyAt) {
      *retryAtNs = ReadyAt;
      return 0;
    }
    data[0] = Next++;
    --Remaining;
    ReadyAt = nowNs + 2'000'000;
    return 1;
  }

 private:
  uint32_t Remaining;
  uint8_t Next = 0;
  uint64_t ReadyAt = 0;
};

class BulkWaitTest : public TSimHostTest, public testing::WithParamInterface<uint32_t> {
 protected:
  // Runs a 4-byte read of 0x86 on its own thread; its outcome lands in Result.
  void StartRead(TSimClient& client) {
    Reader = std::thread([this, &client] {
      Result = client.Bulk(0x86, TBytes(4));
      bDone = true;
    });
  }
  void Join() { Reader.join(); }
  // The read is still blocked after a while (it has not ended on its own).
  bool StillWaiting() {
    std::this_thread::sleep_for(100ms);
    return !bDone.load();
  }

  std::thread Reader;
  std::atomic<bool> bDone{false};
  TOutcome Result;
};

TEST_P(BulkWaitTest, AWaitingReadGetsWhatIsPushedLater) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(simId, INFINITE));
  TSimClient client(simId);
  StartRead(client);
  EXPECT_TRUE(StillWaiting());
  uint8_t bytes[] = {7, 8};
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(simId, 0x86, bytes, 2));
  Join();
  EXPECT_EQ(0u, Result.Code);
  EXPECT_EQ((TBytes{7, 8}), Result.Data);
}

TEST_P(BulkWaitTest, UnplugEndsAWaitingRead) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(simId, INFINITE));
  TSimClient client(simId);
  StartRead(client);
  EXPECT_TRUE(StillWaiting());
  ASSERT_EQ(0u, TRAVIX_SimDetach(simId));
  Join();
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, Result.Code);
}

TEST_P(BulkWaitTest, ClosingTheHandleEndsAWaitingRead) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(simId, INFINITE));
  {
    TSimClient client(simId);
    StartRead(client);
    EXPECT_TRUE(StillWaiting());
    // The interface handle carries WinUSB reads; the file carries CyUSB ones.
    if (client.bWinUsb) {
      ASSERT_TRUE(WinUsb().Free(client.Interface));
      client.Interface = nullptr;
    } else {
      ASSERT_TRUE(CloseHandle(client.File));
      client.File = INVALID_HANDLE_VALUE;
    }
    Join();
  }
  EXPECT_EQ(ERROR_OPERATION_ABORTED, Result.Code);
  // The device itself is fine: a new handle reads what comes.
  TSimClient again(simId);
  uint8_t byte = 5;
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(simId, 0x86, &byte, 1));
  EXPECT_EQ((TBytes{5}), again.Bulk(0x86, TBytes(4)).Data);
}

TEST_P(BulkWaitTest, TheDriverTimeOutEndsAReadWithNothingComing) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  TSimClient client(simId);
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(simId, 30));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ERROR_SEM_TIMEOUT, client.Bulk(0x86, TBytes(4)).Code);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  ASSERT_EQ(0u, TRAVIX_SimSetInWait(simId, 0));
  EXPECT_EQ(ERROR_SEM_TIMEOUT, client.Bulk(0x86, TBytes(4)).Code);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, TRAVIX_SimSetInWait(simId + 1, 0));
}

TEST_P(BulkWaitTest, ASourceFeedsReadsAfterQueuedBytesAndIsWaitedFor) {
  uint32_t simId = AttachSim(0x8001, GetParam());
  TSimClient client(simId);
  uint8_t queued = 0xAA;
  ASSERT_EQ(0u, TRAVIX_SimBulkInPush(simId, 0x86, &queued, 1));
  {
    sim::TDeviceRef device = sim::FindPluggedDevice(simId);
    std::lock_guard lock(device->Mutex);
    device->SetInSource(0x86, std::make_unique<TCountingSource>(3));
  }
  // With no driver time-out, reads still wait for what the source promises.
  TBytes got;
  for (int i = 0; i < 4; ++i) {
    TOutcome outcome = client.Bulk(0x86, TBytes(4));
    ASSERT_EQ(0u, outcome.Code) << i;
    got.insert(got.end(), outcome.Data.begin(), outcome.Data.end());
  }
  EXPECT_EQ((TBytes{0xAA, 0, 1, 2}), got);
  // Spent: the pipe is empty again.
  EXPECT_EQ(ERROR_SEM_TIMEOUT, client.Bulk(0x86, TBytes(4)).Code);
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, BulkWaitTest, testing::Values(TRAVIX_SIM_PATH_CYUSB, TRAVIX_SIM_PATH_WINUSB),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return info.param == TRAVIX_SIM_PATH_CYUSB ? "CyUsb" : "WinUsb";
                         });

}  // namespace
}  // namespace travix::test
