// The Win32 subset the library is written against.
// On Windows this is the system's own API; elsewhere src/os/posix implements the
// same calls with the same semantics and error codes, so the core compiles unchanged.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "os/posix/win32_posix.h"
#endif
