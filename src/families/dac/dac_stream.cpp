// The DAC output stream: open, frames, start, clock, interlock and the two closes.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/device_table.h"
#include "families/dac/dac_common.h"
#include "families/dac/dac_dio_path.h"
#include "families/dac/dac_frames.h"
#include "families/dac/dac_worker.h"
#include "api/impl.h"

namespace travix {

namespace {


// The worker's queue handles belong to the slot and outlive the worker: they are closed only
// here, after the worker has been joined and freed, never by the worker itself.
void FreeWorker(TDeviceData& slot) {
  slot.WorkerThread.Free();
  // Exchanging each handle for null means a second call has nothing left to close.
  HANDLE mutex = std::exchange(slot.hDACDataMutex, nullptr);
  HANDLE sem = std::exchange(slot.hDACDataSem, nullptr);
  if (mutex) CloseHandle(mutex);
  if (sem) CloseHandle(sem);
}

// Builds a fresh queue and worker for one stream. The slot's handles are either both set or both
// null when this returns.
uint32_t StartWorker(uint32_t index) {
  TDeviceData& slot = DeviceTable[index];
  // A worker left by a device that went away has ended (or ends now) on its own; it and its
  // queue go first.
  FreeWorker(slot);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE sem = mutex ? CreateSemaphoreW(nullptr, 0, 0xFFFF, nullptr) : nullptr;
  if (!sem) {
    // Read before CloseHandle, which may replace the thread's last error.
    uint32_t code = GetLastError();
    if (mutex) CloseHandle(mutex);
    return code ? code : ERROR_OUTOFMEMORY;
  }
  slot.hDACDataMutex = mutex;
  slot.hDACDataSem = sem;
  // Blocks and a partial tail left by an earlier stream must not be played at the start of this
  // one.
  slot.DACData.clear();
  slot.PendingDACData.clear();
  TDACWorker* worker = nullptr;
  try {
    // The worker keeps this generation and ends once the slot's differs, which is how it notices
    // that its device has gone.
    worker = new TDACWorker(index, mutex, sem, slot.HandleGeneration.load(std::memory_order_acquire));
  } catch (...) {  // no thread or no memory: leave nothing behind
    CloseHandle(sem);
    CloseHandle(mutex);
    slot.hDACDataMutex = slot.hDACDataSem = nullptr;
    return ERROR_INTERNAL_ERROR;
  }
  slot.WorkerThread.Reset(worker);
  worker->Start();
  return ERROR_SUCCESS;
}

// Steps shared by DACOutputFrame and DACOutputFrameRaw once the device and the stream are known
// to be a streaming DAC's; channelsPerPoint 0 sends the samples unchanged.
uint32_t QueueFrame(uint32_t index, uint32_t points, const uint16_t* samples, int32_t channelsPerPoint) {
  // Checks the frame, cuts it into blocks without holding the queue mutex, then publishes the full
  // blocks. A tail shorter than 8192 bytes waits in PendingDACData, which the worker does not
  // touch.
  TDeviceData& slot = DeviceTable[index];
  if (!slot.bDACOpen) return ERROR_FILE_NOT_FOUND;
  if (points == 0) return ERROR_INVALID_PARAMETER;
  if (points > dac::kMaxFramePoints) return ERROR_OUTOFMEMORY;
  {
    dac::TQueueLock lock(slot.hDACDataMutex);
    // The limit is tested before the frame is added, so a frame met by exactly 32 queued blocks is
    // still taken and may push the queue past 32.
    if (slot.DACData.size() > dac::kMaxQueuedBlocks) return ERROR_NOT_READY;
  }
  if (!samples) return ERROR_NOACCESS;
  // A DACsUsed of 0 or less counts as one channel. At the limits, 6400 points of 8 channels make
  // 51200 samples, or 102400 bytes: 12 full blocks and a half.
  uint32_t count = points * uint32_t(std::max(slot.DACsUsed.Get(), 1));
  std::vector<std::string> blocks;
  dac::AppendFrame(slot.PendingDACData, blocks, samples, count, channelsPerPoint);
  if (blocks.empty()) return ERROR_SUCCESS;
  {
    dac::TQueueLock lock(slot.hDACDataMutex);
    for (std::string& block : blocks) slot.DACData.push_back(std::move(block));
  }
  // One count per block, released only after the blocks are queued. A count taken while the queue
  // is still empty would be used up, leaving its block without a wake-up.
  ReleaseSemaphore(slot.hDACDataSem, LONG(blocks.size()), nullptr);
  return ERROR_SUCCESS;
}

// Hands the pending tail to the worker, marking the stream's end when `markEnd`, and returns
// the wake-ups the worker needs.
LONG QueueLastData(TDeviceData& slot, bool markEnd) {
  // The worker needs one count for each block and one more that finds the queue empty, which tells
  // it to finish. Blocks queued earlier already have their counts, so the result is 2 when a block
  // is added here and 1 otherwise.
  dac::TQueueLock lock(slot.hDACDataMutex);
  if (!slot.PendingDACData.empty()) {
    // The last byte is the high byte of the last little-endian word: 0x6ABC is stored as BC 6A and
    // becomes BC EA, that is 0xEABC.
    if (markEnd) slot.PendingDACData.back() |= char(dac::kEndOfStreamHighByte);
    slot.DACData.push_back(std::move(slot.PendingDACData));
    return 2;
  }
  if (!markEnd) return 1;
  // With no tail, the end mark goes on the newest block still queued. The mutex keeps the worker
  // from taking that block meanwhile.
  if (!slot.DACData.empty()) {
    slot.DACData.back().back() |= char(dac::kEndOfStreamHighByte);
    return 1;
  }
  // The worker has already taken every block, so the mark travels in a two-byte block of its own,
  // 00 E0.
  slot.DACData.push_back(std::string{char(dac::kEndWord & 0xFF), char(dac::kEndWord >> 8)});
  return 2;
}

// Ends the stream and waits until the worker is done. On the streaming path the result is the
// first failure the worker noted, and the stream is closed even then.
uint32_t CloseStream(uint32_t index, bool markEnd) {
  uint32_t code = PrepareDevice(index);
  if (code) return code;
  TDeviceData& slot = DeviceTable[index];
  if (!dac::HasAnyDacStream(slot)) return ERROR_BAD_TOKEN_TYPE;
  if (!slot.bDACOpen) return ERROR_FILE_NOT_FOUND;
  if (slot.bDACDIOStream) {
    // A digital stream closed behind the DAC stream's back (2) ends the DAC stream too, or it
    // could never be opened again.
    code = dac::DioPathClose(index);
    if (code == 0 || code == ERROR_FILE_NOT_FOUND) slot.bDACOpen = false;
    return code;
  }
  // Cleared first, so new frames are refused and a start attempted by the worker from now on gets
  // 2, which it does not count as a failure.
  slot.bDACOpen = false;
  LONG wakeUps = QueueLastData(slot, markEnd);
  // The tail may have been moved from, which leaves a string's content unspecified; clearing makes
  // it empty either way.
  slot.PendingDACData.clear();
  // Must be set before the semaphore is released: the worker takes a counted wake-up on an empty
  // queue as the end only if it sees this flag. The worker resets it when it finishes.
  slot.bDACClosing = true;
  ReleaseSemaphore(slot.hDACDataSem, wakeUps, nullptr);
  if (slot.WorkerThread) {
    // Terminating does not drop queued blocks, because the worker checks for a stop only when the
    // queue is empty.
    slot.WorkerThread->Terminate();
    slot.WorkerThread->WaitFor();
    // Has to be read before FreeWorker destroys the worker.
    code = slot.WorkerThread->FirstError();  // a block the device never took is lost output
  }
  FreeWorker(slot);
  return code;
}

}  // namespace

// bDACOpen is set last on both paths, so a failed step leaves the stream closed and a later open
// can try again.
uint32_t impl::DACOutputOpen(uint32_t DeviceIndex, double* pClockHz) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!dac::HasAnyDacStream(slot)) return ERROR_BAD_TOKEN_TYPE;
  if (dac::DacStreamBusy(slot)) return ERROR_TOO_MANY_OPEN_FILES;
  if (slot.bDACDIOStream) {
    if ((code = dac::DioPathOpen(DeviceIndex, pClockHz))) return code;
    slot.bDACOpen = true;
    return ERROR_SUCCESS;
  }
  if ((code = dac::ReadyOutput(DeviceIndex, pClockHz))) return code;
  if ((code = StartWorker(DeviceIndex))) return code;
  slot.bDACOpen = true;
  return ERROR_SUCCESS;
}

// Runs the same sequence as DACOutputOpen, including the clear request.
uint32_t impl::DACOutputOpenNoClear(uint32_t DeviceIndex, double* pClockHz) {
  return DACOutputOpen(DeviceIndex, pClockHz);
}

uint32_t impl::DACOutputSetCount(uint32_t DeviceIndex, uint32_t NewCount) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!dac::HasAnyDacStream(slot)) return ERROR_BAD_TOKEN_TYPE;
  if (!slot.bDACOpen) return ERROR_FILE_NOT_FOUND;
  if (NewCount == 0) return ERROR_INVALID_PARAMETER;
  uint32_t limit = uint32_t(slot.bDACDIOStream ? dac::kMaxChannelsPerPointDio : dac::kMaxChannelsPerPoint);
  if (NewCount > limit) return ERROR_OUTOFMEMORY;
  // Read again for each frame, so a new count applies from the next frame on, and FramePoints then
  // stands for that many samples per point.
  slot.DACsUsed = int32_t(NewCount);
  return ERROR_SUCCESS;
}

uint32_t impl::DACOutputFrame(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* FrameData) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  // Samples for the digital stream go out unchanged, without the 12-bit mask or the point and
  // frame bits.
  if (slot.bDACDIOStream) return DACOutputFrameRaw(DeviceIndex, FramePoints, FrameData);
  if (!slot.bDACStream) return ERROR_BAD_TOKEN_TYPE;
  return QueueFrame(DeviceIndex, FramePoints, FrameData, std::max(slot.DACsUsed.Get(), 1));
}

uint32_t impl::DACOutputFrameRaw(uint32_t DeviceIndex, uint32_t FramePoints, uint16_t* FrameData) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!dac::HasAnyDacStream(slot)) return ERROR_BAD_TOKEN_TYPE;
  if (!slot.bDACOpen) return ERROR_FILE_NOT_FOUND;
  if (FramePoints == 0) return ERROR_INVALID_PARAMETER;
  if (slot.bDACDIOStream) {
    if (!FrameData) return ERROR_NOACCESS;
    // One point is one sample here, as DACOutputSetCount allows a single channel on this path.
    return dac::DioPathWrite(DeviceIndex, FramePoints, FrameData);
  }
  return QueueFrame(DeviceIndex, FramePoints, FrameData, 0);
}

// Called by the application or by the worker, which does so once 0x28000 bytes (20 full blocks)
// have gone out. A shorter waveform therefore has to be started by the application.
uint32_t impl::DACOutputStart(uint32_t DeviceIndex) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bDACStream) return ERROR_BAD_TOKEN_TYPE;
  if (!slot.bDACOpen) return ERROR_FILE_NOT_FOUND;
  if (slot.bDACStarted) return ERROR_ALREADY_EXISTS;
  if ((code = dac::SendRequest(DeviceIndex, kDacStreamControlRequest, kDacControlStart, 0))) return code;
  // Set only after the request succeeds, so a failed start can be repeated; the worker clears it
  // when it finishes.
  slot.bDACStarted = true;
  return ERROR_SUCCESS;
}

uint32_t impl::DACOutputSetInterlock(uint32_t DeviceIndex, uint32_t bInterlock) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!slot.bDACStream) return ERROR_BAD_TOKEN_TYPE;
  if (!slot.bDACOpen) return ERROR_FILE_NOT_FOUND;
  return dac::SendRequest(DeviceIndex, kDacStreamControlRequest, bInterlock ? kDacControlInterlock : 0, 0);
}

// Unlike the frame calls, this does not require an open stream.
uint32_t impl::DACOutputSetClock(uint32_t DeviceIndex, double* pClockHz) {
  uint32_t code = PrepareDevice(DeviceIndex);
  if (code) return code;
  TDeviceData& slot = DeviceTable[DeviceIndex];
  if (!dac::HasAnyDacStream(slot)) return ERROR_BAD_TOKEN_TYPE;
  if (slot.bDACDIOStream) return dac::DioPathSetClock(DeviceIndex, pClockHz);
  uint16_t divisor = 0;
  if ((code = dac::SampleClockDivisor(pClockHz, divisor))) return code;
  dac::ApplySampleClock(slot, divisor, pClockHz);
  return dac::SendRequest(DeviceIndex, kDacSampleClockRequest, 0, divisor);
}

// The second argument is ignored; the last word sent carries bit 15.
uint32_t impl::DACOutputClose(uint32_t DeviceIndex, uint32_t) { return CloseStream(DeviceIndex, true); }

// Queued data and the tail are still sent, but without the end mark.
uint32_t impl::DACOutputCloseNoEnd(uint32_t DeviceIndex, uint32_t) { return CloseStream(DeviceIndex, false); }

uint32_t impl::DACOutputAbort(uint32_t) { return ERROR_NOT_SUPPORTED; }

uint32_t impl::DACOutputStatus(uint32_t) { return ERROR_NOT_SUPPORTED; }

}  // namespace travix
