#include "families/dac/dac_worker.h"

#include <string>

#include "core/device_data.h"
#include "families/dac/dac_common.h"
#include "api/impl.h"

namespace travix {

namespace {

// A removed or closed device gives no sign on the semaphore, so the wait looks at the slot
// this often.
constexpr DWORD kGoneCheckMs = 100;

}  // namespace

TDACWorker::TDACWorker(uint32_t index, HANDLE dataMutex, HANDLE dataSem, uint32_t generation)
    : Index(int32_t(index)), hDataMutex(dataMutex), hDataSem(dataSem), Generation(generation) {}

TDACWorker::~TDACWorker() {
  Terminate();
  WaitFor();
}

bool TDACWorker::DeviceGone() const {
  return DeviceTable[Index].HandleGeneration.load(std::memory_order_acquire) != Generation;
}

// Takes the oldest block. With none there, a close under way (or a stop request) finishes the
// stream; a wake-up that carried no count (the periodic look) only finishes a stopped worker.
TDACWorker::TTake TDACWorker::TakeBlock(std::string& block, bool counted) {
  TDeviceData& slot = DeviceTable[Index];
  dac::TQueueLock lock(hDataMutex);
  if (slot.DACData.empty()) {
    bool closing = Terminated() || (counted && slot.bDACClosing);
    return closing ? TTake::tkFinished : TTake::tkNone;
  }
  if (!counted) return TTake::tkNone;  // its count is on the way
  block = std::move(slot.DACData.front());
  slot.DACData.erase(slot.DACData.begin());
  return TTake::tkBlock;
}

void TDACWorker::Execute() {
  int64_t countdown = dac::kStartCountdownBytes;
  std::string block;
  try {
    for (;;) {
      DWORD wait = WaitForSingleObject(hDataSem, kGoneCheckMs);
      if (wait == WAIT_FAILED || DeviceGone()) break;
      TTake take = TakeBlock(block, wait == WAIT_OBJECT_0);
      if (take == TTake::tkFinished) break;
      if (take == TTake::tkNone) continue;
      // The stream goes on after a failed block; the close reports the first failure.
      NoteFailure(
          impl::KBX_GenericBulkOut(uint32_t(Index), dac::kOutPipe, block.data(), uint32_t(block.size()), nullptr));
      if (countdown > 0) {
        countdown -= int64_t(block.size());
        if (countdown <= 0) {
          countdown = 0;
          // 183: the application started the clock already; 2: a close came first, and a stream
          // closed that early is left for the application to start. Neither is a failure.
          uint32_t started = impl::DACOutputStart(uint32_t(Index));
          if (started != ERROR_ALREADY_EXISTS && started != ERROR_FILE_NOT_FOUND) NoteFailure(started);
        }
      }
    }
  } catch (...) {
  }
  Finish();
}

void TDACWorker::NoteFailure(uint32_t code) {
  uint32_t none = 0;
  if (code) FirstFailure.compare_exchange_strong(none, code, std::memory_order_acq_rel);
}

void TDACWorker::Finish() {
  TDeviceData& slot = DeviceTable[Index];
  {
    dac::TQueueLock lock(hDataMutex);
    slot.DACData.clear();
  }
  // The queue's handles stay open: an application thread may be queueing a frame or closing
  // the stream with them right now. Whoever frees this worker closes them (CloseQueueHandles).
  slot.bDACClosing = false;
  slot.bDACAborting = false;
  slot.bDACStarted = false;
}

}  // namespace travix
