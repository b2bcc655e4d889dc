/*
 * Circulates buffers between the thread that fills them and the callback thread that runs here.
 * PutDataBuffer numbers a filled buffer, GetDataBuffer takes it out in that order, Deliver passes
 * it on and PutBlankBuffer stacks it for reuse. One mutex guards both lists; a semaphore for each
 * is released only after its list has changed. SignalEnd lets the callback thread drain the filled
 * buffers before it stops.
 */
#include "families/adcstream/cont_buf.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace travix {

std::atomic<uint64_t> gContPoolGrowthLimit{UINT64_MAX};

namespace {

HANDLE Checked(HANDLE handle) {
  if (!handle) throw std::runtime_error("continuous pool: no synchronisation object");
  return handle;
}

// Holds the pool's mutex for a scope.
class TPoolLock {
 public:
  explicit TPoolLock(HANDLE mutex) : Mutex(mutex) { WaitForSingleObject(Mutex, INFINITE); }
  ~TPoolLock() { ReleaseMutex(Mutex); }
  TPoolLock(const TPoolLock&) = delete;
  TPoolLock& operator=(const TPoolLock&) = delete;

 private:
  HANDLE Mutex;
};

// Sequence numbers wrap rather than overflow; only their equality matters.
int32_t NextNumber(int32_t n) { return int32_t(uint32_t(n) + 1u); }

}  // namespace

TADCContBufWorker::TADCContBufWorker(uint32_t bytesPerBuf, uint32_t bufCount, PContCallback callback,
                                     uint32_t context, TADCContAcqWorker* acqThread)
    : BytesPerBuf(bytesPerBuf), MyAcqThread(acqThread), Callback(callback), CallbackContext(context) {
  try {
    hBufMutex = Checked(CreateMutexW(nullptr, FALSE, nullptr));
    hKillSem = Checked(CreateSemaphoreW(nullptr, 0, kContSemaphoreMax, nullptr));
    hBlankBufSem = Checked(CreateSemaphoreW(nullptr, LONG(bufCount), kContSemaphoreMax, nullptr));
    hDataBufSem = Checked(CreateSemaphoreW(nullptr, 0, kContSemaphoreMax, nullptr));
    BufBuf.reserve(bufCount);
    for (uint32_t i = 0; i < bufCount; ++i) BufBuf.emplace_back(MakeBuffer());
    MakeRoom();
    // The first buffer of the pool is taken first.
    for (auto it = BufBuf.rbegin(); it != BufBuf.rend(); ++it) Blanks.push_back(it->get());
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handles made so far are closed
    // here; BufBuf frees its buffers itself.
    for (HANDLE h : {hBufMutex, hKillSem, hBlankBufSem, hDataBufSem})
      if (h) CloseHandle(h);
    throw;
  }
}

TADCContBufWorker::~TADCContBufWorker() {
  // Set before the wake-up, so the thread finds Terminated() true and skips the final call. It
  // must have ended before the handles it waits on are closed.
  Terminate();
  SignalEnd();
  WaitFor();
  for (HANDLE h : {hBufMutex, hKillSem, hBlankBufSem, hDataBufSem}) CloseHandle(h);
  BufBuf.clear();
}

PContBuf TADCContBufWorker::MakeBuffer() const {
  auto buffer = std::make_unique<TContBuf>();
  buffer->ADBuf = std::make_unique_for_overwrite<uint8_t[]>(BytesPerBuf);
  return buffer.release();
}

void TADCContBufWorker::MakeRoom() {
  const size_t room = BufBuf.size();
  Blanks.reserve(room);
  if (Filled.size() >= room) return;
  // Unrolls the ring so the oldest buffer lands at 0: with size 4, head 3 and count 2, slots 3 and
  // 0 move to 0 and 1. If this allocation throws, the old ring is untouched.
  std::vector<PContBuf> filled(std::max<size_t>(room, 2 * Filled.size()));
  for (size_t i = 0; i < FilledCount; ++i) filled[i] = Filled[(FilledHead + i) % Filled.size()];
  Filled.swap(filled);
  FilledHead = 0;
}

PContBuf TADCContBufWorker::NewBuffer() {
  std::unique_ptr<TContBuf> buffer(MakeBuffer());
  buffer->BufState = bsAccessing;
  TPoolLock lock(hBufMutex);
  if (Grown >= gContPoolGrowthLimit.load(std::memory_order_relaxed)) throw std::bad_alloc();
  BufBuf.push_back(std::move(buffer));
  try {
    MakeRoom();
  } catch (...) {
    // BufBuf must not keep a buffer the two lists have no room for, as later puts rely on that
    // room.
    BufBuf.pop_back();
    throw;
  }
  ++Grown;
  return BufBuf.back().get();
}

PContBuf TADCContBufWorker::GetBlankBuffer(uint32_t flags) {
  if (WaitForSingleObject(hBlankBufSem, 0) == WAIT_OBJECT_0) {
    TPoolLock lock(hBufMutex);
    if (!Blanks.empty()) {
      PContBuf buffer = Blanks.back();
      Blanks.pop_back();
      // Replaces the flags of the last use, so CONT_FLAG_POOL_GREW goes out only with the fill the
      // buffer was made for.
      buffer->Flags = flags;
      return buffer;
    }
  }
  PContBuf buffer = NewBuffer();
  buffer->Flags = flags | CONT_FLAG_POOL_GREW;
  return buffer;
}

void TADCContBufWorker::PutDataBuffer(PContBuf buffer) {
  {
    TPoolLock lock(hBufMutex);
    buffer->BufState = bsGotData;
    buffer->Index = NextIndexIn;
    NextIndexIn = NextNumber(NextIndexIn);
    Filled[(FilledHead + FilledCount++) % Filled.size()] = buffer;
  }
  ReleaseSemaphore(hDataBufSem, 1, nullptr);
}

void TADCContBufWorker::PutBlankBuffer(PContBuf buffer) {
  {
    TPoolLock lock(hBufMutex);
    buffer->BufState = bsBlank;
    Blanks.push_back(buffer);
  }
  ReleaseSemaphore(hBlankBufSem, 1, nullptr);
}

PContBuf TADCContBufWorker::GetDataBuffer() {
  for (;;) {
    WaitForSingleObject(hDataBufSem, INFINITE);
    {
      TPoolLock lock(hBufMutex);
      // Filled buffers wait in fill order, so the one due is the first.
      if (FilledCount > 0 && Filled[FilledHead]->Index == NextIndexOut) {
        PContBuf buffer = Filled[FilledHead];
        FilledHead = (FilledHead + 1) % Filled.size();
        --FilledCount;
        buffer->BufState = bsAccessing;
        NextIndexOut = NextNumber(NextIndexOut);
        return buffer;
      }
    }
    // Reached only when no buffer was due, so those filled before the end go out first: with 3
    // filled, SignalEnd raises the data count to 4, and the fourth wake-up finds the ring empty
    // and takes the kill count.
    if (WaitForSingleObject(hKillSem, 0) == WAIT_OBJECT_0) return nullptr;
  }
}

void TADCContBufWorker::GetDebugStats(uint32_t& blanks, uint32_t& accessings, uint32_t& gotDatas) {
  uint32_t counts[3] = {};
  {
    TPoolLock lock(hBufMutex);
    for (auto& buffer : BufBuf) ++counts[buffer->BufState];
  }
  blanks = counts[bsBlank];
  accessings = counts[bsAccessing];
  gotDatas = counts[bsGotData];
}

void TADCContBufWorker::SignalEnd() {
  // The kill count comes first: a thread woken by the data count before it existed would find
  // neither and wait again for good.
  ReleaseSemaphore(hKillSem, 1, nullptr);
  ReleaseSemaphore(hDataBufSem, 1, nullptr);
}

void TADCContBufWorker::Deliver(const uint16_t* data, uint32_t size, uint32_t flags) {
  // A callback that throws loses that one call, nothing else.
  try {
    if (Sink)
      Sink(const_cast<uint16_t*>(data), size, flags);
    else
      Callback(const_cast<uint16_t*>(data), size, flags, CallbackContext);
  } catch (...) {
  }
}

void TADCContBufWorker::Execute() {
  for (;;) {
    if (Terminated()) {
      ReturnValue = ERROR_OPERATION_ABORTED;
      return;
    }
    PContBuf buffer = GetDataBuffer();
    if (!buffer) {
      // Torn down without an end (a failed start, a refilled slot): no final call.
      if (!Terminated()) Deliver(nullptr, 0, CONT_FLAG_FINAL);
      ReturnValue = ERROR_OPERATION_ABORTED;
      return;
    }
    // An empty buffer without flags is skipped, though it has used up a sequence number; one with
    // flags is delivered even at size 0.
    if (buffer->UsedSize || buffer->Flags)
      Deliver(reinterpret_cast<const uint16_t*>(buffer->ADBuf.get()), buffer->UsedSize, buffer->Flags);
    // Recycled only once the callback has returned, since the reader may refill it at once; the
    // data pointer is good for that call alone.
    PutBlankBuffer(buffer);
  }
}

}  // namespace travix
