#include "families/adcstream/cont_acq.h"

#include <algorithm>
#include <new>

#include "families/adcstream/cont_buf.h"
#include "protocol/stream_requests.h"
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

uint32_t TADCContAcqWorker::Fill(TContBuf* buffer, uint32_t length, uint32_t* got) {
  buffer->UsedSize = 0;
  uint32_t received = 0;
  const uint32_t code = BulkReadPipe(DI, uint8_t(TargetPipe), buffer->ADBuf.get(), length, &received);
  if (code == ERROR_SUCCESS || code == ERROR_OPERATION_ABORTED) buffer->UsedSize = std::min(received, length);
  if (got) *got = buffer->UsedSize;  // read before the buffer is handed on
  if (buffer->UsedSize)
    MyBufThread->PutDataBuffer(buffer);
  else
    MyBufThread->PutBlankBuffer(buffer);
  return code;
}

bool TADCContAcqWorker::BeginStreamRead() {
  std::lock_guard lock(ReadLock);
  bReading = !bEndAsked;
  return bReading;
}

void TADCContAcqWorker::EndStreamRead() {
  std::lock_guard lock(ReadLock);
  bReading = false;
}

void TADCContAcqWorker::EndReading() {
  // An abort reaches only the reads pending in the driver; one that came just before the read
  // was handed to it missed, so it is sent again until the reader has let go of its read.
  constexpr DWORD kAbortAgainMs = 20;
  Terminate();
  for (;;) {
    bool reading;
    {
      std::lock_guard lock(ReadLock);
      bEndAsked = true;
      reading = bReading;
      // Under the lock: the reader cannot have moved on to the held bytes' reads meanwhile.
      if (reading && AbortPipe(DI, Device, uint8_t(TargetPipe)) != ERROR_SUCCESS) reading = false;
    }
    if (!reading || WaitForSingleObject(Handle(), kAbortAgainMs) == WAIT_OBJECT_0) break;
  }
  WaitFor();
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
    uint32_t got = 0;
    code = Fill(buffer, std::min(held, MyBufThread->BytesPerBuf), &got);
    if (code) return code;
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
    while (!Terminated() && BeginStreamRead()) {
      TContBuf* buffer = MyBufThread->GetBlankBuffer(0);
      const uint32_t code = Fill(buffer, MyBufThread->BytesPerBuf);
      EndStreamRead();
      // Cancelled by the end: its bytes went to the pool; the stop and the held bytes follow.
      if (code == ERROR_OPERATION_ABORTED && Terminated()) break;
      if (code) return Fail(code, true);
    }
    bStopSent = true;
    End();
  } catch (const std::bad_alloc&) {
    if (bStopSent) EndCode.store(ERROR_OUTOFMEMORY, std::memory_order_release);
    Fail(ERROR_OUTOFMEMORY, !bStopSent);
  }
}

}  // namespace travix
