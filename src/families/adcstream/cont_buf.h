// The buffer pool of continuous acquisition and the callback thread that empties it.
//
// The reader (TADCContAcqWorker) fills buffers and never waits for the application: it takes a
// blank buffer without waiting and makes a new one when none is free. The callback thread hands
// the filled buffers to the application's callback strictly in fill order, then recycles them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "os/thread/thread.h"
#include "travix/travix.h"

namespace travix {

class TADCContAcqWorker;

enum TBufState : uint8_t { bsBlank = 0, bsAccessing = 1, bsGotData = 2 };

struct TContBuf {
  // BytesPerBuf bytes, never resized. Not zeroed: only the UsedSize bytes a read wrote are ever
  // handed out, and a growing pool should not pay a pass over memory it is about to fill.
  std::unique_ptr<uint8_t[]> ADBuf;
  TBufState BufState = bsBlank;
  int32_t Index = 0;  // fill sequence number
  uint32_t UsedSize = 0;
  uint32_t Flags = 0;
};
using PContBuf = TContBuf*;

// Flags handed to the callback with a buffer.
constexpr uint32_t CONT_FLAG_FINAL = TRAVIX_CONT_FINAL;
constexpr uint32_t CONT_FLAG_POOL_GREW = TRAVIX_CONT_NEW_BUFFER;

// The pool refuses more counts than its semaphores hold.
constexpr uint32_t kContSemaphoreMax = 0xFFFFFF;

// Fault seam for tests: buffers the pool may create while it runs before creating one fails as
// when memory runs out (unlimited unless a test sets it).
extern std::atomic<uint64_t> gContPoolGrowthLimit;

class TADCContBufWorker : public TThread {
 public:
  // Pool setup: the thread is created suspended with bufCount blank buffers; the owner starts it.
  // Throws when memory or a synchronisation object cannot be had.
  TADCContBufWorker(uint32_t bytesPerBuf, uint32_t bufCount, PContCallback callback, uint32_t context,
                    TADCContAcqWorker* acqThread);
  // Pool teardown; a thread still waiting is woken and ends without its final call.
  ~TADCContBufWorker() override;

  PContBuf NewBuffer();                     // throws std::bad_alloc when memory runs out
  PContBuf GetBlankBuffer(uint32_t flags);  // the reader's; never waits
  void PutDataBuffer(PContBuf buffer);
  void PutBlankBuffer(PContBuf buffer);
  PContBuf GetDataBuffer();  // the callback thread's; null once the end is signalled and all is delivered
  void GetDebugStats(uint32_t& blanks, uint32_t& accessings, uint32_t& gotDatas);
  // The end: one kill count and one data wake-up.
  void SignalEnd();

  const uint32_t BytesPerBuf;
  HANDLE hBufMutex = nullptr;
  HANDLE hBlankBufSem = nullptr;
  HANDLE hDataBufSem = nullptr;
  HANDLE hKillSem = nullptr;
  TADCContAcqWorker* const MyAcqThread;
  std::vector<std::unique_ptr<TContBuf>> BufBuf;  // every buffer, for the statistics and teardown
  int32_t NextIndexIn = 0;
  int32_t NextIndexOut = 0;
  const PContCallback Callback;
  const uint32_t CallbackContext;
  // When set (before Start), takes the calls instead of Callback: the ring's writer. It is
  // destroyed with the pool, after the callback thread has ended.
  std::function<void(uint16_t* pBuf, uint32_t BufSize, uint32_t Flags)> Sink;

 protected:
  void Execute() override;

 private:
  void Deliver(const uint16_t* data, uint32_t size, uint32_t flags);
  PContBuf MakeBuffer() const;
  // Under hBufMutex: so that neither side searches the pool, blank buffers wait on a stack (the
  // one returned last, still in cache, goes out first) and filled ones in a ring in fill order.
  // Both have room for every buffer, so putting a buffer back never allocates.
  std::vector<PContBuf> Blanks;
  std::vector<PContBuf> Filled;
  size_t FilledHead = 0;
  size_t FilledCount = 0;
  void MakeRoom();
  uint64_t Grown = 0;  // buffers made while running
};

}  // namespace travix
