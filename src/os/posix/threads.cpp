// Threads: CreateThread and the calls on thread handles.
//
// The pthread is created at once (detached) and, when CREATE_SUSPENDED, waits on a gate until
// ResumeThread. The thread object is shared by the handle and the running thread and freed by
// whichever lets go last, so closing the handle of a running thread just drops the handle.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

#include "os/posix/kernel_object.h"

namespace travix::platform {
namespace {

constexpr DWORD kStackSizeIsReservation = 0x00010000u;  // STACK_SIZE_PARAM_IS_A_RESERVATION
constexpr int kPriorityErrorReturn = 0x7FFFFFFF;        // THREAD_PRIORITY_ERROR_RETURN
// SCHED_FIFO level for THREAD_PRIORITY_TIME_CRITICAL: above every normal thread, below the
// kernel's own interrupt threads (50) that the USB transfers depend on.
constexpr int kTimeCriticalFifo = 10;

struct ThreadObject : KernelObject {
  ThreadObject(LPTHREAD_START_ROUTINE routine, LPVOID param, DWORD threadId, bool suspended)
      : KernelObject(ObjectType::Thread),
        start(routine),
        parameter(param),
        id(threadId),
        suspendCount(suspended ? 1 : 0) {}
  const LPTHREAD_START_ROUTINE start;
  const LPVOID parameter;
  const DWORD id;
  std::atomic<uint32_t> suspendCount;   // the new thread waits until it is 0
  std::atomic<uint32_t> references{2};  // the handle and the running thread
  std::atomic<DWORD> exitCode{STILL_ACTIVE};
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  bool realtime = false;  // under the object lock
  pthread_t pthread{};    // usable while kSignalled is clear, checked under the object lock
};
static_assert(sizeof(ThreadObject) <= kObjectSlot);

void Release(ThreadObject* t) {
  if (t->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete t;
}

bool ValidPriority(int p) {
  switch (p) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// Only time-critical maps to anything: real-time scheduling when the process may use it (it
// often may not; then the thread just keeps normal scheduling). The other levels are remembered.
void ApplyPriority(ThreadObject* t, int priority) {
  sched_param param{};
  if (priority == THREAD_PRIORITY_TIME_CRITICAL) {
    param.sched_priority = std::min(sched_get_priority_min(SCHED_FIFO) + kTimeCriticalFifo,
                                    sched_get_priority_max(SCHED_FIFO));
    t->realtime = pthread_setschedparam(t->pthread, SCHED_FIFO, &param) == 0;
  } else if (t->realtime) {
    param.sched_priority = 0;
    pthread_setschedparam(t->pthread, SCHED_OTHER, &param);
    t->realtime = false;
  }
}

void* ThreadMain(void* arg) {
  auto* t = static_cast<ThreadObject*>(arg);
  BindCurrentThread(t->id);
  for (uint32_t s; (s = t->suspendCount.load(std::memory_order_acquire)) != 0;) {
    FutexWait(&t->suspendCount, s, -1);
  }
  const DWORD code = t->start(t->parameter);
  // Before the handle is signalled: whoever waited for the end finds the mutexes abandoned.
  AbandonOwnedMutexes();
  t->exitCode.store(code, std::memory_order_release);
  UnlockObject(t, LockObject(t) | kSignalled, true);
  Release(t);
  return nullptr;
}

ThreadObject* ThreadFromHandle(HANDLE h) {
  auto* t = ObjectFromHandle<ThreadObject>(h, ObjectType::Thread);
  if (t == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return t;
}

}  // namespace

void CloseThreadObject(KernelObject* o) { Release(static_cast<ThreadObject*>(o)); }

}  // namespace travix::platform

using namespace travix::platform;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  if (start == nullptr || (creationFlags & ~(CREATE_SUSPENDED | kStackSizeIsReservation)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  ThreadObject* t;
  try {
    t = new ThreadObject(start, parameter, NewThreadId(), (creationFlags & CREATE_SUSPENDED) != 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = 0;
  if (stackSize != 0) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // At least Windows' 64 KiB granularity: glibc carves the static TLS out of it too.
    size_t size = std::max({stackSize, static_cast<size_t>(PTHREAD_STACK_MIN), size_t{64 * 1024}});
    size = (size + page - 1) / page * page;
    rc = pthread_attr_setstacksize(&attr, size);
  }
  if (rc == 0) rc = pthread_create(&t->pthread, &attr, ThreadMain, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : Win32FromErrno(rc));
    return nullptr;
  }
  if (threadId != nullptr) *threadId = t->id;
  return t;
}

DWORD ResumeThread(HANDLE thread) {
  ThreadObject* t = ThreadFromHandle(thread);
  if (t == nullptr) return 0xFFFFFFFFu;
  const uint32_t previous = t->suspendCount.exchange(0, std::memory_order_release);
  if (previous != 0) FutexWakeAll(&t->suspendCount);
  return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  ThreadObject* t = ThreadFromHandle(thread);
  if (t == nullptr) return FALSE;
  if (!ValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t->priority.store(priority, std::memory_order_relaxed);
  // The lock keeps the thread from ending (and its pthread_t from going stale) meanwhile.
  const uint32_t state = LockObject(t);
  if ((state & kSignalled) == 0) ApplyPriority(t, priority);
  UnlockObject(t, state, false);
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  ThreadObject* t = ThreadFromHandle(thread);
  return t == nullptr ? kPriorityErrorReturn : t->priority.load(std::memory_order_relaxed);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  ThreadObject* t = ThreadFromHandle(thread);
  if (t == nullptr) return FALSE;
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = t->exitCode.load(std::memory_order_acquire);
  return TRUE;
}
