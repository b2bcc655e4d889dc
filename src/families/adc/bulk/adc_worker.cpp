#include "families/adc/bulk/adc_worker.h"

#include <algorithm>

#include "core/transport.h"

namespace travix {

TADCWorker::TADCWorker(uint32_t deviceIndex, TSlotDevice device, uint32_t byteCount, void* target,
                       uint32_t blockSize, std::shared_ptr<void> keepAlive)
    : DI(deviceIndex),
      Device(device),
      BytesLeft(byteCount),
      pTar(static_cast<uint8_t*>(target)),
      BlockSize(std::min(blockSize, byteCount)),
      KeepAlive(std::move(keepAlive)) {}

// Execute() uses the members of this class: join here, not in ~TThread.
TADCWorker::~TADCWorker() {
  Terminate();
  WaitFor();
}

bool TADCWorker::HasEnded() const { return WaitForSingleObject(Handle(), 0) == WAIT_OBJECT_0; }

uint32_t TADCWorker::WaitEnded() { return WaitFor(); }

void TADCWorker::Execute() {
  ServeOnlyDevice(DI, Device);
  SetPriority(THREAD_PRIORITY_TIME_CRITICAL);  // best effort: the reads run as they can
  ReturnValue = Run();
  BytesLeft.store(0, std::memory_order_release);
}

uint32_t TADCWorker::Run() {
  // A byte count of 0 makes no read: an empty bulk read proves nothing and a driver may
  // wait on it for a packet that never comes.
  while (BytesLeft.load(std::memory_order_relaxed) > 0) {
    // Terminated: the slot is being refilled or the library frees the worker.
    if (bAbort.load(std::memory_order_acquire) || Terminated()) return ERROR_OPERATION_ABORTED;
    uint32_t received = 0;
    // The transport itself, not the export: a worker never refills the slot it reads for
    // (a refill frees the slot's workers, this one too).
    uint32_t code = BulkReadPipe(DI, uint8_t(TargetPipe), pTar, BlockSize, &received);
    if (code) return code;
    received = std::min(received, BlockSize);
    pTar += received;
    uint32_t left = BytesLeft.load(std::memory_order_relaxed) - received;
    BlockSize = std::min(BlockSize, left);  // the last read asks for exactly what is left
    BytesLeft.store(left, std::memory_order_release);
  }
  return ERROR_SUCCESS;
}

}  // namespace travix
