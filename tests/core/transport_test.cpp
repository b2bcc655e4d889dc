// Vendor requests and bulk transfers on both driver paths, and how failures map to results.
#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "core/device_table.h"
#include "core/transport.h"
#include "sim/sim_client.h"
#include "support/sim_fixture.h"

namespace travix::test {
namespace {


class TransportTest : public TSimTest {
 protected:
  // A present device whose capabilities are read, so the next request is the one under test.
  uint32_t ReadyDevice(uint32_t path, uint32_t* sim) {
    uint32_t slot = AttachAndFind(0x8040, path, sim);
    uint32_t index = slot;
    EXPECT_EQ(0u, PrepareDevice(index));
    TRAVIX_SimLogClear(*sim);
    return slot;
  }
  // A fresh library with one device, found in slot 0 and ready; returns the device's id.
  uint32_t OnlyDeviceInSlotZero(uint32_t path, uint64_t serial) {
    ResetLibrary();
    uint32_t sim = Attach(0x8040, path, serial);
    Enumerate();
    uint32_t slot = 0;
    EXPECT_EQ(0u, PrepareDevice(slot));
    return sim;
  }
};

using TransportPathTest = TOnEachPath<TransportTest>;

TEST_P(TransportPathTest, VendorWriteThenRead) {
  const uint32_t path = GetParam();
  uint32_t sim = 0;
  uint32_t slot = ReadyDevice(path, &sim);
  uint8_t out[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(0u, GenericVendorWrite(slot, 0xA2, 0x1E10, 0, sizeof(out), out));
  uint8_t in[4] = {};
  uint32_t size = sizeof(in);
  ASSERT_EQ(0u, GenericVendorRead(slot, 0xA2, 0x1E10, 0, &size, in));
  EXPECT_EQ(4u, size);
  EXPECT_EQ(0, memcmp(out, in, 4));

  auto log = ReadSimLog(sim);
  ASSERT_EQ(2u, log.size());
  const TTravixSimTransfer& w = log[0].Transfer;
  const TTravixSimTransfer& r = log[1].Transfer;
  EXPECT_EQ(0u, w.kind);
  EXPECT_EQ(0x40, w.requestType);
  EXPECT_EQ(0xC0, r.requestType);
  EXPECT_EQ(0xA2, r.request);
  EXPECT_EQ(0x1E10, r.value);
  EXPECT_EQ(0, r.index);
  EXPECT_EQ(4, r.length);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), log[0].Data);
  EXPECT_EQ(path == kCy, w.cyHeaderValid == 1);
  if (path == kCy) {
    auto expectW = CyControlHeader(0x40, 0xA2, 0x1E10, 0, 4);
    auto expectR = CyControlHeader(0xC0, 0xA2, 0x1E10, 0, 4);
    EXPECT_EQ(0, memcmp(expectW.data(), w.cyHeader, 38));
    EXPECT_EQ(0, memcmp(expectR.data(), r.cyHeader, 38));
  }
}

TEST_P(TransportPathTest, ZeroLengthReadAndSixteenBitLengthField) {
  const uint32_t path = GetParam();
  uint32_t sim = 0;
  uint32_t slot = ReadyDevice(path, &sim);
  uint32_t size = 0;
  EXPECT_EQ(0u, GenericVendorRead(slot, 0xA2, 0x1E00, 0, &size, nullptr));
  EXPECT_EQ(0u, size);

  // The setup packet carries the low 16 bits of the count only.
  std::vector<uint8_t> big(0x10003);
  size = uint32_t(big.size());
  EXPECT_EQ(0u, GenericVendorRead(slot, 0xA2, 0x1E00, 0, &size, big.data()));
  EXPECT_EQ(3u, size);

  auto log = ReadSimLog(sim);
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ(0, log[0].Transfer.length);
  EXPECT_EQ(3, log[1].Transfer.length);
  if (path == kCy) {
    EXPECT_EQ(3, log[1].Transfer.cyHeader[34]);
  }
}

// A claimed size beyond what a control transfer moves: only the 65535 bytes that can arrive are
// taken from or written to the caller's buffer (the rest of the claim is not memory at all).
TEST_P(TransportPathTest, HugeClaimedReadSizeTouchesNoMoreThanATransferMoves) {
  const uint32_t path = GetParam();
  uint32_t sim = 0;
  uint32_t slot = ReadyDevice(path, &sim);
  std::vector<uint8_t> room(0xFFFF);
  uint32_t size = 0xFFFFFFFF;
  // The EEPROM ends within the range: the device stalls (31), the point is what was touched.
  const uint32_t code = GenericVendorRead(slot, 0xA2, 0x1E00, 0, &size, room.data());
  EXPECT_TRUE(code == 0 || code == ERROR_GEN_FAILURE) << code;
  EXPECT_LE(size, 0xFFFFu);
  auto log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(0xFFFF, log[0].Transfer.length);
}

TEST_F(TransportTest, UnreadableCallerMemoryGives998AndSendsNothing) {
  uint32_t sim = 0;
  uint32_t slot = ReadyDevice(kCy, &sim);
  uint32_t size = 4;
  EXPECT_EQ(ERROR_NOACCESS, GenericVendorRead(slot, 0xA2, 0x1E00, 0, &size, nullptr));
  EXPECT_EQ(ERROR_NOACCESS, GenericVendorRead(slot, 0xA2, 0x1E00, 0, nullptr, nullptr));
  EXPECT_EQ(ERROR_NOACCESS, GenericVendorWrite(slot, 0xA2, 0x1E00, 0, 4, nullptr));
  EXPECT_TRUE(ReadSimLog(sim).empty());
}

struct TFailureCase {
  const char* name;
  uint32_t path;
  bool write;
  uint32_t systemError;
  uint32_t result;
  bool removed;
};

TEST_F(TransportTest, FailedTransfersMapToResults) {
  const TFailureCase cases[] = {
      {"WinUSB read, not connected", kWin, false, 1167, ERROR_DEVICE_REMOVED, true},
      {"WinUSB read, file not found", kWin, false, 2, ERROR_DEVICE_REMOVED, true},
      {"WinUSB write, invalid handle", kWin, true, 6, ERROR_DEVICE_REMOVED, true},
      {"WinUSB write, removed", kWin, true, 1617, ERROR_DEVICE_REMOVED, true},
      {"CyUSB write, not connected", kCy, true, 1167, ERROR_DEVICE_REMOVED, true},
      {"CyUSB read, not connected: raw code, slot kept", kCy, false, 1167, 1167, false},
      {"CyUSB read, removed: raw code, slot kept", kCy, false, 1617, 1617, false},
      {"WinUSB read, semaphore time-out", kWin, false, 121, 121, false},
      {"CyUSB read, semaphore time-out", kCy, false, 121, 121, false},
      {"CyUSB write, semaphore time-out", kCy, true, 121, 121, false},
      {"WinUSB write, no code", kWin, true, 0, ERROR_GEN_FAILURE, false},
      {"CyUSB read, no code", kCy, false, 0, ERROR_GEN_FAILURE, false},
      {"CyUSB write, no code", kCy, true, 0, ERROR_GEN_FAILURE, false},
  };
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetLibrary();
    uint32_t sim = 0;
    uint32_t slot = ReadyDevice(c.path, &sim);
    ASSERT_EQ(0u, TRAVIX_SimFailNext(sim, 1, c.systemError));
    uint8_t data[2] = {1, 2};
    uint32_t size = sizeof(data);
    uint32_t result = c.write ? GenericVendorWrite(slot, 0xA2, 0x1E00, 0, size, data)
                              : GenericVendorRead(slot, 0xA2, 0x1E00, 0, &size, data);
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.removed, Slot(slot).bDeviceWasHere.load());
    EXPECT_EQ(!c.removed, Slot(slot).bGotHandle.load());
    EXPECT_EQ(!c.removed, Slot(slot).bOpen.load());
    if (c.removed) {
      EXPECT_EQ(0u, OpenHandles(sim));
    }
  }
}

TEST_F(TransportTest, UnpluggedCyUsbDeviceStaysPresentForReadsUntilAWriteFails) {
  uint32_t sim = 0;
  uint32_t slot = ReadyDevice(kCy, &sim);
  ASSERT_EQ(0u, TRAVIX_SimDetach(sim));
  uint8_t byte = 0;
  uint32_t size = 1;
  EXPECT_EQ(ERROR_DEVICE_NOT_CONNECTED, GenericVendorRead(slot, 0xA2, 0x1E00, 0, &size, &byte));
  EXPECT_TRUE(Slot(slot).bGotHandle);
  EXPECT_EQ(ERROR_DEVICE_REMOVED, GenericVendorWrite(slot, 0xA2, 0x1E00, 0, 1, &byte));
  EXPECT_TRUE(Slot(slot).bDeviceWasHere);
}

TEST_F(TransportTest, EachThreadOpensItsOwnCyUsbHandle) {
  uint32_t sim = 0;
  uint32_t slot = ReadyDevice(kCy, &sim);
  ASSERT_EQ(1u, Slot(slot).HandleTable.size()) << "the enumerating thread's handle";
  auto readOnce = [slot] {
    uint8_t reply[3];
    uint32_t size = 3;
    EXPECT_EQ(0u, GenericVendorRead(slot, 0xA3, 0x8000, 1, &size, reply));
  };
  for (int i = 0; i < 3; ++i) std::thread(readOnce).join();
  readOnce();  // the enumerating thread reuses its handle
  EXPECT_EQ(4u, Slot(slot).HandleTable.size());
  EXPECT_EQ(4u, OpenHandles(sim));
  auto log = ReadSimLog(sim);
  ASSERT_EQ(4u, log.size());
  EXPECT_NE(log[0].Transfer.threadId, log[1].Transfer.threadId);
  EXPECT_EQ(0u, TRAVIX_CloseDevice(slot));
  EXPECT_EQ(0u, OpenHandles(sim)) << "closing the slot closes every thread's handle";
}

TEST_F(TransportTest, WinUsbThreadsShareTheInterfaceHandle) {
  uint32_t sim = 0;
  uint32_t slot = ReadyDevice(kWin, &sim);
  std::thread([slot] {
    uint8_t reply[3];
    uint32_t size = 3;
    EXPECT_EQ(0u, GenericVendorRead(slot, 0xA3, 0x8000, 1, &size, reply));
  }).join();
  ASSERT_EQ(1u, Slot(slot).HandleTable.size());
  EXPECT_EQ(2u, OpenHandles(sim)) << "the file and its interface";
}

TEST_P(TransportPathTest, BulkTransfers) {
  const uint32_t path = GetParam();
  uint32_t sim = 0;
  uint32_t slot = ReadyDevice(path, &sim);
  uint8_t out[5] = {1, 2, 3, 4, 5};
  uint32_t moved = 0;
  ASSERT_EQ(0u, BulkWritePipe(slot, 0x02, out, sizeof(out), &moved));
  EXPECT_EQ(5u, moved);
  auto log = ReadSimLog(sim);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(1u, log[0].Transfer.kind);
  EXPECT_EQ(0x02, log[0].Transfer.pipeId);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), log[0].Data);
  if (path == kCy) {
    EXPECT_EQ(0, memcmp(CyDataHeader(0x02).data(), log[0].Transfer.cyHeader, 38));
  }
}

// A transfer that took its handle before its device left may report the failure only after the
// slot has been marked removed and refilled with another device: that device keeps its handles.
TEST_P(TransportPathTest, ALateFailureOnAReleasedHandleLeavesTheRefilledSlotAlone) {
  const uint32_t path = GetParam();
  SCOPED_TRACE(path == kCy ? "CyUSB" : "WinUSB");
  uint32_t gone = OnlyDeviceInSlotZero(path, 0x1111);
  const uint32_t slot = 0;
  std::atomic<int> stage{0};
  uint32_t late = 0;
  std::thread transfer([&] {
    GetThreadDeviceHandle(slot);
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);  // as its transfer on the old handle would fail
    late = MapTransferError(slot);
  });
  while (stage != 1) std::this_thread::yield();
  EXPECT_EQ(0u, TRAVIX_SimDetach(gone));
  uint8_t byte = 0;
  EXPECT_EQ(ERROR_DEVICE_REMOVED, GenericVendorWrite(slot, 0xA2, 0x1E00, 0, 1, &byte));
  EXPECT_TRUE(Slot(slot).bDeviceWasHere);
  Attach(0x8040, path, 0x2222);
  EXPECT_EQ(0u, TRAVIX_ReloadDeviceLinks());
  EXPECT_TRUE(Slot(slot).bGotHandle);
  stage = 2;
  transfer.join();
  EXPECT_EQ(ERROR_DEVICE_REMOVED, late) << "its own device did leave";
  uint64_t serial = 0;
  EXPECT_EQ(0u, GetDeviceSerialNumber(slot, &serial));
  EXPECT_EQ(0x2222u, serial);
  EXPECT_FALSE(Slot(slot).bDeviceWasHere);
}

// A worker serves the device its stream started on. Once that device is gone and another has
// taken the slot, the worker's requests fail with 1617 and reach nothing: a stream read there
// would wait for data that device was never asked to send, and its stop would end the new
// device's own acquisition. A reload of the same device ends the worker's claim too.
TEST_P(TransportPathTest, AWorkerBoundToItsDeviceNeverReachesTheSlotsNextDevice) {
  const uint32_t path = GetParam();
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(std::string(path == kCy ? "CyUSB" : "WinUSB") + (replaced ? ", replaced" : ", reloaded"));
    uint32_t first = OnlyDeviceInSlotZero(path, 0x1111);
    const uint32_t slot = 0;
    std::atomic<int> stage{0};
    uint32_t before = ~0u, write = 0, control = 0;
    std::thread worker([&] {
      ServeOnlyDevice(slot, CurrentSlotDevice(slot));
      uint8_t byte = 7;
      before = BulkWritePipe(slot, 0x02, &byte, 1, nullptr);
      stage = 1;
      while (stage != 2) std::this_thread::yield();
      write = BulkWritePipe(slot, 0x02, &byte, 1, nullptr);
      control = VendorControlWrite(slot, 0xA2, 0x1E00, 0, 1, &byte);
    });
    while (stage != 1) std::this_thread::yield();
    uint32_t next = first;
    if (replaced) {
      EXPECT_EQ(0u, TRAVIX_SimDetach(first));
      next = Attach(0x8040, path, 0x2222);
    }
    EXPECT_EQ(0u, TRAVIX_ReloadDeviceLinks());
    TRAVIX_SimLogClear(next);
    stage = 2;
    worker.join();
    EXPECT_EQ(0u, before) << "its own device took the write";
    EXPECT_EQ(ERROR_DEVICE_REMOVED, write);
    EXPECT_EQ(ERROR_DEVICE_REMOVED, control);
    EXPECT_TRUE(ReadSimLog(next).empty()) << "the slot's present device received nothing from it";
    // The slot is untouched: other threads reach the present device.
    uint64_t serial = 0;
    EXPECT_EQ(0u, GetDeviceSerialNumber(slot, &serial));
    EXPECT_EQ(replaced ? 0x2222u : 0x1111u, serial);
    EXPECT_FALSE(Slot(slot).bDeviceWasHere);
  }
}

TRAVIX_ON_BOTH_PATHS(TransportPathTest);

}  // namespace
}  // namespace travix::test
