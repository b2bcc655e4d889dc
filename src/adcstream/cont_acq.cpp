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

uint32_t TADCContAcqWorker::SendStart() {
  if (bCounterControl) return VendorControlWrite(DI, kStreamClockedStartRequest, DivisorA, DivisorB, 0, nullptr);
  return VendorControlWrite(DI, kStreamRequest, 0, 0, sizeof(kStreamStartData), kStreamStartData);
}

uint32_t TADCContAcqWorker::SendStop() {
  return VendorControlWrite(DI, kStreamRequest, 0, 0, sizeof(kStreamStopData), kStreamStopData);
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
  buffer->UsedSize = std::min(received, length);
  if (buffer->UsedSize)
    MyBufThread->PutDataBuffer(buffer);
  else
    MyBufThread->PutBlankBuffer(buffer);
  return 0;
}

uint32_t TADCContAcqWorker::CollectHeld() {
  uint8_t answer[4] = {};
  uint32_t length = sizeof(answer);
  uint32_t code = VendorControlRead(DI, kStreamRequest, 0, 0, length, answer);
  if (code) {
    // A CyUSB control read gives the driver's code for a device that left (1167) and keeps the
    // slot; the end reports that device as every other transfer of the stream does: 1617, the
    // slot removed.
    SetLastError(code);
    return MapTransferError(DI);
  }
  uint32_t held = uint32_t(answer[0]) | uint32_t(answer[1]) << 8;
  // More than one buffer's worth is read buffer by buffer, until the count has come or the
  // device sends no more.
  while (held) {
    TContBuf* buffer = MyBufThread->GetBlankBuffer(0);
    code = Fill(buffer, std::min(held, MyBufThread->BytesPerBuf));
    if (code) {
      MyBufThread->PutBlankBuffer(buffer);
      return code;
    }
    const uint32_t got = buffer->UsedSize;
    if (got == 0) break;
    held -= std::min(got, held);
  }
  return 0;
}

// Asked to terminate: stop the device and collect what it still held. A failure here is the
// end's own, kept apart from IOStatus (which tells what had ended the reading before).
void TADCContAcqWorker::End() {
  uint32_t code = SendStop();
  if (!code) code = CollectHeld();
  ReturnValue = code;
  EndCode.store(code, std::memory_order_release);
}

void TADCContAcqWorker::Execute() {
  ServeOnlyDevice(DI, Device);
  SetPriority(THREAD_PRIORITY_TIME_CRITICAL);
  IOStatus.store(0, std::memory_order_release);
  const uint32_t started = SendStart();
  StartCode.store(started, std::memory_order_release);
  SetEvent(hStartEvent);
  if (started) {
    ReturnValue = started;
    return;
  }
  // Running out of memory while the pool grows ends the reading as a transport error would.
  bool bStopSent = false;
  try {
    while (!Terminated()) {
      TContBuf* buffer = MyBufThread->GetBlankBuffer(0);
      if (uint32_t code = Fill(buffer, MyBufThread->BytesPerBuf)) return Fail(code, true);
    }
    bStopSent = true;
    End();
  } catch (const std::bad_alloc&) {
    if (bStopSent) EndCode.store(ERROR_OUTOFMEMORY, std::memory_order_release);
    Fail(ERROR_OUTOFMEMORY, !bStopSent);
  }
}

}  // namespace travix
