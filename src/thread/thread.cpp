/*
 * Wraps a Win32 thread that is created suspended and let go once. Release moves state_ out of
 * kIdle, to kRunning or kSkipped, and Entry calls Execute only when it finds kRunning. The
 * destructor asks for termination, waits for the end and only then closes the handle.
 */
#include "thread/thread.h"

#include <stdexcept>
#include <string>

namespace travix {

TThread::TThread() {
  handle_ = CreateThread(nullptr, 0, &TThread::Entry, this, CREATE_SUSPENDED, &id_);
  if (handle_ == nullptr) {
    throw std::runtime_error("TThread: CreateThread failed, error " +
                             std::to_string(GetLastError()));
  }
}

TThread::~TThread() {
  Terminate();
  WaitFor();
  CloseHandle(handle_);
}

DWORD WINAPI TThread::Entry(LPVOID self) {
  auto* thread = static_cast<TThread*>(self);
  if (thread->state_.load(std::memory_order_acquire) != kRunning) return 0;
  try {
    thread->Execute();
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
  return thread->ReturnValue;
}

bool TThread::Release(int how) {
  int idle = kIdle;
  // The exchange lets one caller win: a second Start, or WaitFor after Start, finds state_ changed
  // and does not resume again.
  if (!state_.compare_exchange_strong(idle, how, std::memory_order_acq_rel)) return false;
  ResumeThread(handle_);
  return true;
}

void TThread::Start() { Release(kRunning); }

void TThread::Terminate() { terminated_.store(true, std::memory_order_release); }

bool TThread::Terminated() const { return terminated_.load(std::memory_order_acquire); }

DWORD TThread::WaitFor() {
  if (GetCurrentThreadId() == id_) return STILL_ACTIVE;  // would wait for itself forever
  // A thread never started is still suspended and would never end; as kSkipped, Entry returns 0
  // without calling Execute.
  Release(kSkipped);
  WaitForSingleObject(handle_, INFINITE);
  return ExitCode();
}

bool TThread::SetPriority(int priority) { return SetThreadPriority(handle_, priority) != FALSE; }

int TThread::Priority() const { return GetThreadPriority(handle_); }

DWORD TThread::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  GetExitCodeThread(handle_, &code);
  return code;
}

}  // namespace travix
