// TADCWorker: the thread of one bulk acquisition. It reads the bulk IN pipe block by block
// into the caller's buffer until the byte count has come, a read fails or it is aborted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/transport.h"
#include "os/thread/thread.h"

namespace travix {

constexpr uint32_t ADC_BULK_PIPE = 0x86;

class TADCWorker : public TThread {
 public:
  // Created suspended; the owner calls Start(). blockSize: the largest read (the slot's
  // StreamingBlockSize, taken by the caller so the worker reads no slot field). keepAlive
  // holds the storage `target` lies in until the thread has ended, for callers that may
  // leave before the worker does.
  // device: the one the acquire request went to; the worker reads from it alone.
  TADCWorker(uint32_t deviceIndex, TSlotDevice device, uint32_t byteCount, void* target, uint32_t blockSize,
             std::shared_ptr<void> keepAlive = {});
  ~TADCWorker() override;

  const uint32_t DI;
  const TSlotDevice Device;
  const uint32_t TargetPipe = ADC_BULK_PIPE;
  // Bytes still to come; 0 once the worker has finished, failed or been aborted. Read by
  // application threads while the worker writes it.
  std::atomic<uint32_t> BytesLeft;
  // Set by ADC_BulkAbort; the worker stops before its next read.
  std::atomic<bool> bAbort{false};

  bool HasEnded() const;  // without waiting
  // Waits for the thread to end and gives its result: 0, 995 or the failed read's code.
  uint32_t WaitEnded();

 protected:
  void Execute() override;

 private:
  uint32_t Run();

  uint8_t* pTar;  // where the next byte goes; bytes, since a short read may end on an odd byte
  // The size of the next read: the block size, shrunk to what is left at the end. Blocks are
  // read straight into the caller's buffer, which has room for all that is left.
  uint32_t BlockSize;
  std::shared_ptr<void> KeepAlive;
};

}  // namespace travix
