# Cross-build of the Windows DLL (x86_64) with the posix-thread mingw-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TRAVIX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
