// The reader of continuous acquisition: starts the device, fills pool buffers from the bulk
// pipe without ever waiting for the application, and on its end stops the device and collects
// the bytes the device still held.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/transport.h"
#include "thread/thread.h"

namespace travix {

class TADCContBufWorker;
struct TContBuf;

class TADCContAcqWorker : public TThread {
 public:
  TADCContAcqWorker() = default;
  ~TADCContAcqWorker() override;

  uint32_t DI = 0;
  TSlotDevice Device = 0;  // the device it starts and reads; it never moves to the slot's next one
  uint32_t TargetPipe = 0x86;
  bool bCounterControl = false;
  uint16_t DivisorA = 0;
  uint16_t DivisorB = 0;
  std::atomic<uint32_t> IOStatus{0};  // read by the end export while the reader runs
  // The start request's result, set before hStartEvent: a start that failed is reported by the
  // start export, and the reader then ends without reading.
  std::atomic<uint32_t> StartCode{0};
  // The first failure of the end itself (the stop request, the held bytes' count or their read),
  // set before the thread ends: the end export reports it, so bytes the device still held are
  // never lost without a code.
  std::atomic<uint32_t> EndCode{0};
  TADCContBufWorker* MyBufThread = nullptr;
  HANDLE hStartEvent = nullptr;  // owned by the start export, which closes it

 protected:
  void Execute() override;

 private:
  uint32_t SendStart();
  uint32_t SendStop();
  // Reads into the buffer (up to `length` bytes) and hands it to the pool; 0 or the error.
  uint32_t Fill(TContBuf* buffer, uint32_t length);
  // Reads what the device still held after the stop into the pool; 0 or the error.
  uint32_t CollectHeld();
  void End();
  // Ends the reading after an error: the callback thread drains and makes its final call.
  void Fail(uint32_t code, bool sendStop);
};

}  // namespace travix
