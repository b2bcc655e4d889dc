# Cross-build of the Windows DLL (i686) with the posix-thread mingw-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TRAVIX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
