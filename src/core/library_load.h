// The library's load sequence.
#pragma once

namespace travix {

// Binds WinUSB, creates the slot mutexes and enumerates the present devices once. Runs when
// the library loads (an ELF constructor; DllMain's process attach on Windows).
void LibraryLoad();

}  // namespace travix
