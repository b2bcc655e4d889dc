#include "os/thread/thread.h"

#include <stdexcept>
#include <string>

namespace travix {

#if defined(_WIN32)
// Every worker holds a reference on the module whose code it runs and gives it back as its last
// act (FreeLibraryAndExitThread): a FreeLibrary while a worker runs leaves the DLL mapped until
// the worker has left it, instead of pulling the code from under it.
static HMODULE ReferenceOwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(&ReferenceOwnModule), &module);
  return module;
}
#endif

TThread::TThread() {
#if defined(_WIN32)
  module_ = ReferenceOwnModule();
#endif
  handle_ = CreateThread(nullptr, 0, &TThread::Entry, this, CREATE_SUSPENDED, &id_);
  if (handle_ == nullptr) {
    DWORD error = GetLastError();
#if defined(_WIN32)
    if (module_) FreeLibrary(module_);
#endif
    throw std::runtime_error("TThread: CreateThread failed, error " + std::to_string(error));
  }
}

TThread::~TThread() {
  Terminate();
  WaitFor();
  CloseHandle(handle_);
}

namespace {

// The ids of the workers in Execute(), lock-free: a worker beyond the table's size is simply
// not known as one.
constexpr size_t kWorkerIds = 256;
constinit std::atomic<DWORD> gWorkerIds[kWorkerIds] = {};

std::atomic<DWORD>* NoteWorker(DWORD id) {
  for (auto& slot : gWorkerIds) {
    DWORD free = 0;
    if (slot.compare_exchange_strong(free, id, std::memory_order_acq_rel)) return &slot;
  }
  return nullptr;
}

}  // namespace

bool TThread::IsWorker(DWORD threadId) {
  if (threadId == 0) return false;
  for (const auto& slot : gWorkerIds)
    if (slot.load(std::memory_order_acquire) == threadId) return true;
  return false;
}

DWORD TThread::Run() {
  if (state_.load(std::memory_order_acquire) != kRunning) return 0;
  std::atomic<DWORD>* noted = NoteWorker(GetCurrentThreadId());
  DWORD code = ReturnValue;
  try {
    Execute();
    code = ReturnValue;
  } catch (...) {
    code = ERROR_INTERNAL_ERROR;
  }
  if (noted) noted->store(0, std::memory_order_release);
  return code;
}

DWORD WINAPI TThread::Entry(LPVOID self) {
  auto* thread = static_cast<TThread*>(self);
#if defined(_WIN32)
  // Read before the exit code is known: once the thread has ended, the owner may free the object.
  HMODULE module = thread->module_;
  DWORD code = thread->Run();
  if (module) FreeLibraryAndExitThread(module, code);
  return code;
#else
  return thread->Run();
#endif
}

bool TThread::Release(int how) {
  int idle = kIdle;
  if (!state_.compare_exchange_strong(idle, how, std::memory_order_acq_rel)) return false;
  ResumeThread(handle_);
  return true;
}

void TThread::Start() { Release(kRunning); }

void TThread::Terminate() { terminated_.store(true, std::memory_order_release); }

bool TThread::Terminated() const { return terminated_.load(std::memory_order_acquire); }

constinit std::atomic<bool> TThread::unloading_{false};

void TThread::StopWaitingAtUnload() { unloading_.store(true); }

DWORD TThread::WaitFor() {
  if (GetCurrentThreadId() == id_) return STILL_ACTIVE;  // would wait for itself forever
  if (unloading_.load(std::memory_order_relaxed)) return ExitCode();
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
