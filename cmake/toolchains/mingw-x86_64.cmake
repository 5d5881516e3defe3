# 64-bit Windows DLLs with Debian's mingw-w64 (posix thread model).
set(WAVEKIT_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
