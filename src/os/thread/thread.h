// TThread: the base of every worker thread of the library.
//
// Life of a worker:
//  - The constructor creates the OS thread suspended, so Execute() cannot run before the derived
//    object is complete; the owner calls Start() once construction is done.
//  - Execute() runs once on the thread, polls Terminated() and returns when asked to;
//    ReturnValue then becomes the exit code. An exception escaping Execute() is caught and the
//    exit code becomes ERROR_INTERNAL_ERROR (1359).
//  - Join before free: the owning thread (never the worker itself) calls Terminate() and
//    WaitFor() before the object goes away, at the latest in the most-derived destructor, since
//    Execute() may use members of the derived class that are gone by the time ~TThread runs.
//    ~TThread does the same as a last resort, and for a thread that was never started it lets
//    the OS thread end without running Execute(). It then closes the handle.
//  - A TThread never deletes itself.
//  - On Windows the thread holds a reference on the library's module from its creation to its
//    very end, so unloading the DLL while a worker runs waits for the worker to leave it.
#pragma once

#include <atomic>

#include "os/win32.h"

namespace travix {

class TThread {
 public:
  TThread();  // throws std::runtime_error when the OS thread cannot be created
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Lets the thread run Execute(). Only the first call (of Start or WaitFor) decides; later
  // calls do nothing.
  void Start();
  void Terminate();  // asks Execute() to return; it only sets the flag
  bool Terminated() const;

  // Waits until the thread has ended and gives its exit code; callable from several threads.
  // On a thread that was never started, Execute() will now never run: the OS thread is let go,
  // and the exit code is 0. Called on the worker itself it cannot wait and gives STILL_ACTIVE.
  DWORD WaitFor();

  HANDLE Handle() const { return handle_; }  // signalled once the thread has ended
  DWORD ThreadID() const { return id_; }
  // THREAD_PRIORITY_* levels; time-critical asks for real-time scheduling, best effort.
  // False (and no change) for any other value.
  bool SetPriority(int priority);
  int Priority() const;
  DWORD ExitCode() const;  // STILL_ACTIVE until the thread has ended

  // The DLL unloads: from now on WaitFor returns at once. The module unloads only after every
  // worker has given its reference back, the last thing it does before its exit, so none runs the
  // library's code any more; but a thread on its way out needs the loader lock the unload holds,
  // and waiting for one there would never end.
  static void StopWaitingAtUnload();

  // Whether `threadId` is a worker running Execute(). The simulated devices' virtual clock
  // waits for a worker that reads a stream to come back for more (workers never wait for the
  // application), but not for ever for another thread.
  static bool IsWorker(DWORD threadId);

 protected:
  virtual void Execute() = 0;
  DWORD ReturnValue = 0;  // the exit code once Execute() returns

 private:
  enum : int { kIdle, kRunning, kSkipped };
  static DWORD WINAPI Entry(LPVOID self);
  DWORD Run();
  bool Release(int how);

  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
  std::atomic<bool> terminated_{false};
  std::atomic<int> state_{kIdle};
#if defined(_WIN32)
  HMODULE module_ = nullptr;  // the reference the thread gives back as it ends
#endif
  static std::atomic<bool> unloading_;
};

}  // namespace travix
