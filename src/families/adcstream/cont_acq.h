// The reader of continuous acquisition: starts the device, fills pool buffers from the bulk
// pipe without ever waiting for the application, and on its end stops the device and collects
// the bytes the device still held.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/transport.h"
#include "os/thread/mutex.h"
#include "os/thread/thread.h"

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

  // The end of the reading, on the ending thread; returns once the thread has ended. The read
  // in flight is cancelled and keeps what it received, so the end never waits for a buffer to
  // fill: it takes about as long as the stop, the held bytes' count and their read.
  void EndReading();

 protected:
  void Execute() override;

 private:
  uint32_t SendStart();
  uint32_t SendStop();
  // Between an end and a stream read: either the end sees the read in flight and cancels it, or
  // the reader sees the end and starts none. The held bytes' reads are never cancelled.
  bool BeginStreamRead();
  void EndStreamRead();
  // Reads into the buffer (up to `length` bytes) and hands it back to the pool, with data or
  // blank; 0 or the error. A cancelled read (995) hands on the bytes it had received. *got: the
  // bytes handed on.
  uint32_t Fill(TContBuf* buffer, uint32_t length, uint32_t* got = nullptr);
  // Reads what the device still held after the stop into the pool; 0 or the error.
  uint32_t CollectHeld();
  void End();
  // Ends the reading after an error: the callback thread drains and makes its final call.
  void Fail(uint32_t code, bool sendStop);

  TMutex ReadLock;
  bool bEndAsked = false;  // under ReadLock
  bool bReading = false;   // under ReadLock: a stream read is in flight or about to start
};

}  // namespace travix
