# exprgen benchmark: the engine beside a hand-written loop of the same formula and, when its
# development files are installed (Debian: libmuparser-dev), beside muParser in the same binary.
# Without muParser the comparison is left out; the build never depends on it.
add_executable(exprgen_bench ${CMAKE_CURRENT_SOURCE_DIR}/exprgen_bench.cpp)
wavekit_apply_flags(exprgen_bench)
target_link_libraries(exprgen_bench PRIVATE exprgen benchmark::benchmark)

# The host's muParser is no library for a cross target.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(EXPRGEN_BENCH_MUPARSER QUIET IMPORTED_TARGET muparser)
endif()
if(EXPRGEN_BENCH_MUPARSER_FOUND)
  target_link_libraries(exprgen_bench PRIVATE PkgConfig::EXPRGEN_BENCH_MUPARSER)
  target_compile_definitions(exprgen_bench PRIVATE EXPRGEN_BENCH_MUPARSER=1)
else()
  find_path(EXPRGEN_BENCH_MUPARSER_INCLUDE muParser.h)
  find_library(EXPRGEN_BENCH_MUPARSER_LIBRARY muparser)
  if(EXPRGEN_BENCH_MUPARSER_INCLUDE AND EXPRGEN_BENCH_MUPARSER_LIBRARY)
    target_include_directories(exprgen_bench SYSTEM PRIVATE ${EXPRGEN_BENCH_MUPARSER_INCLUDE})
    target_link_libraries(exprgen_bench PRIVATE ${EXPRGEN_BENCH_MUPARSER_LIBRARY})
    target_compile_definitions(exprgen_bench PRIVATE EXPRGEN_BENCH_MUPARSER=1)
  else()
    message(STATUS "exprgen_bench: muParser not found, comparison left out")
  endif()
endif()
