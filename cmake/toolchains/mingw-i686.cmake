# 32-bit Windows DLLs with Debian's mingw-w64 (posix thread model).
set(WAVEKIT_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# The project's own code computes in SSE2 registers: x87 code would round through 64-bit
# intermediates and give other results than the 64-bit builds.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
