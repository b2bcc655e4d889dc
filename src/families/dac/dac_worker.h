// TDACWorker: the thread of an open DAC output stream. It takes the queued blocks, oldest
// first, writes each to the device's bulk OUT pipe, and starts the output clock once enough
// data has reached the device.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/thread/thread.h"

namespace travix {

class TDACWorker : public TThread {
 public:
  // Serves slot `index` with the stream's queue mutex and block semaphore, which it closes when
  // it ends. `generation` is the slot's HandleGeneration at the open: once it moves on, the
  // device was closed or removed and the worker ends without waiting for a close.
  TDACWorker(uint32_t index, HANDLE dataMutex, HANDLE dataSem, uint32_t generation);
  ~TDACWorker() override;

  const int32_t Index;

  // The code of the first block the device did not take, or of a clock start it refused (0
  // when all went well). The stream goes on after a failed block, so the close reports it:
  // otherwise a waveform with a hole would end as a success.
  uint32_t FirstError() const { return FirstFailure.load(std::memory_order_acquire); }

 protected:
  void Execute() override;

 private:
  enum class TTake { tkBlock, tkNone, tkFinished };
  TTake TakeBlock(std::string& block, bool counted);
  bool DeviceGone() const;
  void Finish();
  void NoteFailure(uint32_t code);

  HANDLE hDataMutex;
  HANDLE hDataSem;
  const uint32_t Generation;
  std::atomic<uint32_t> FirstFailure{0};
};

}  // namespace travix
