// The library's load sequence.
#pragma once

#include <atomic>

namespace travix {

// Binds WinUSB, creates the slot mutexes and enumerates the present devices. Runs once, through
// EnsureLibraryLoaded.
void LibraryLoad();

// The Windows DLL's unload: frees what the slots still hold (ended workers, a DAC stream's queue,
// devices left open), the simulated devices, every thread's per-thread state and the slot
// mutexes, without waiting for any thread.
void LibraryUnload();

extern std::atomic<bool> gLibraryLoaded;
void LibraryLoadOnce();

// Every export entry calls this first. The load work runs on the first call of any export, once,
// so that the first call sees the devices present when the library was loaded; later calls pay
// one flag check. Loading itself does none of it, on either system: the loader runs DllMain and
// ELF constructors under its own lock, which every other thread that loads a library or
// resolves a symbol needs. Enumeration opens every device and waits on each (a control transfer
// may take seconds), and on Windows SetupAPI, LoadLibrary and the creation of mutexes are
// forbidden there; on Linux a thread the enumeration waits on may itself need that lock (a
// driver or an emulated device that resolves a symbol), and the load would never return.
inline void EnsureLibraryLoaded() {
  if (!gLibraryLoaded.load(std::memory_order_acquire)) LibraryLoadOnce();
}

}  // namespace travix
