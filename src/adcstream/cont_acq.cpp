#include "adcstream/cont_acq.h"

#include <algorithm>
#include <new>

#include "adcstream/cont_buf.h"
#include "adcstream/stream_requests.h"
#include "core/transport.h"

namespace travix {

TADCContAcqWorker::~TADCContAcqWorker() {
  Terminate();
  WaitFor();
}

void TADCContAcqWorker::SendStart() {
  if (bCounterControl) {
    VendorControlWrite(DI, kStreamClockedStartRequest, DivisorA, DivisorB, 0, nullptr);
    return;
  }
  VendorControlWrite(DI, kStreamRequest, 0, 0, sizeof(kStreamStartData), kStreamStartData);
}

void TADCContAcqWorker::SendStop() {
  VendorControlWrite(DI, kStreamRequest, 0, 0, sizeof(kStreamStopData), kStreamStopData);
}

void TADCContAcqWorker::Fail(uint32_t code, bool sendStop) {
  IOStatus.store(code, std::memory_order_release);
  ReturnValue = code;
  MyBufThread->SignalEnd();
  if (sendStop) SendStop();
}

uint32_t TADCContAcqWorker::Fill(TContBuf* buffer, uint32_t length) {
  buffer->UsedSize = 0;
  uint32_t received = 0;
  uint32_t code = BulkReadPipe(DI, uint8_t(TargetPipe), buffer->ADBuf.get(), length, &received);
  if (code) return code;
  buffer->UsedSize = received;
  if (received)
    MyBufThread->PutDataBuffer(buffer);
  else
    MyBufThread->PutBlankBuffer(buffer);
  return 0;
}

void TADCContAcqWorker::CollectHeld() {
  uint8_t answer[4] = {};
  uint32_t length = sizeof(answer);
  uint32_t code = VendorControlRead(DI, kStreamRequest, 0, 0, length, answer);
  if (code) return Fail(code, false);
  uint32_t held = uint32_t(answer[0]) | uint32_t(answer[1]) << 8;
  if (!held) return;
  TContBuf* buffer = MyBufThread->GetBlankBuffer(0);
  uint32_t size = MyBufThread->BytesPerBuf;
  buffer->UsedSize = 0;
  code = Fill(buffer, std::min(held, size));
  if (code) {
    MyBufThread->PutBlankBuffer(buffer);
    Fail(code, false);
  }
}

void TADCContAcqWorker::Execute() {
  SetPriority(THREAD_PRIORITY_TIME_CRITICAL);
  IOStatus.store(0, std::memory_order_release);
  SendStart();
  SetEvent(hStartEvent);
  // Running out of memory while the pool grows ends the reading as a transport error would.
  bool bStopSent = false;
  try {
    while (!Terminated()) {
      TContBuf* buffer = MyBufThread->GetBlankBuffer(0);
      if (uint32_t code = Fill(buffer, MyBufThread->BytesPerBuf)) return Fail(code, true);
    }
    SendStop();
    bStopSent = true;
    ReturnValue = 0;
    CollectHeld();
  } catch (const std::bad_alloc&) {
    Fail(ERROR_OUTOFMEMORY, !bStopSent);
  }
}

}  // namespace travix
