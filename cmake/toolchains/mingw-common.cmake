# Shared part of the mingw-w64 toolchain files; WAVEKIT_MINGW_TRIPLE names the target.
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${WAVEKIT_MINGW_TRIPLE})

# The posix thread model: std::thread and thread_local work as on Linux (winpthread is linked in
# statically, see wavekit_warnings.cmake).
set(CMAKE_C_COMPILER ${WAVEKIT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WAVEKIT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WAVEKIT_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${WAVEKIT_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${WAVEKIT_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${WAVEKIT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under wine (cmake/wine_run.sh keeps it quiet and in the build tree's own prefix).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine_run.sh)

# Nothing but Windows system DLLs at run time: libgcc, libstdc++ and winpthread go into each DLL
# and program.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
