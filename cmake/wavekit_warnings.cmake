# One place for the flags every wavekit target gets.
#   wavekit_apply_flags(<target>)           warnings, -ffp-contract=off, sanitizers
#   wavekit_library(<target> <EXPORT_DEFINE>) the above plus hidden visibility for a shared library
# -ffp-contract=off keeps every a*b+c as two rounded operations: results are bit-exact with the
# documented formulas. Never add -ffast-math here.

function(wavekit_apply_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off -fno-fast-math)
  if(EMSCRIPTEN)
    # SIMD128 everywhere in the page's module, not only in the elementary functions' block
    # forms: the compiler then vectorises the engines' loops of plain arithmetic too. Its lane
    # operations round as the scalar ones do, and it has no fused multiply-add.
    target_compile_options(${target} PRIVATE -msimd128)
  endif()
  if(WAVEKIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12's -Wrestrict misreads some inlined std::string concatenations (GCC bug 105651).
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
  endif()
  if(WAVEKIT_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
  if(WAVEKIT_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

function(wavekit_library target export_define)
  wavekit_apply_flags(${target})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_compile_definitions(${target} PRIVATE ${export_define})
endfunction()

# wavekit_add_library(<name> <EXPORT_DEFINE> [MATHLIB] SOURCES <src>... [LIBS <lib>...])
# The objects are built once (<name>_objects). The shared library <name> is the deliverable; with
# tests on, the static archive <name>_internal gives the tests the internal units. Public headers
# are in include/, internal ones in src/ of the calling folder, shared internal ones in common/.
# MATHLIB: the library calls the transcendental functions through common/mathlib/libm.h and
# links the project's implementations in (hidden: no library exports or imports them).
#
# Every library gets its own copy of the worker pool in common/threads, compiled under the
# library's own namespace (WAVEKIT_THREADS_NS): each has its own pool and thread setting.
set(WAVEKIT_COMMON_DIR ${CMAKE_CURRENT_LIST_DIR}/../common)
if(EMSCRIPTEN)
  set(WAVEKIT_THREADS_PLATFORM platform_wasm.cpp)
elseif(WIN32)
  set(WAVEKIT_THREADS_PLATFORM platform_windows.cpp)
else()
  set(WAVEKIT_THREADS_PLATFORM platform_posix.cpp)
endif()
set(WAVEKIT_THREADS_SOURCES
  ${WAVEKIT_COMMON_DIR}/threads/thread_pool.cpp
  ${WAVEKIT_COMMON_DIR}/threads/${WAVEKIT_THREADS_PLATFORM})
# WebAssembly builds stay single-threaded: -pthread there would ask for shared memory.
if(NOT EMSCRIPTEN)
  find_package(Threads REQUIRED)
endif()

# A test program that includes common/threads/thread_pool.h sees the pool of library `lib`.
function(wavekit_threads_ns target lib)
  target_compile_definitions(${target} PRIVATE WAVEKIT_THREADS_NS=${lib})
endfunction()

# The elementary functions (common/mathlib), compiled once into an object library that every
# library, test and benchmark using them links in. The AVX2 unit alone gets -mavx2 (never -mfma:
# a fused multiply-add would change the bits); the code picks it at run time.
set(WAVEKIT_MATHLIB_SOURCES
  ${WAVEKIT_COMMON_DIR}/mathlib/mathlib.cpp
  ${WAVEKIT_COMMON_DIR}/mathlib/mathlib_block.cpp)
if(NOT EMSCRIPTEN AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  set(WAVEKIT_MATHLIB_AVX2 ON)
else()
  set(WAVEKIT_MATHLIB_AVX2 OFF)
endif()
function(wavekit_mathlib_target)
  if(TARGET wavekit_mathlib)
    return()
  endif()
  set(sources ${WAVEKIT_MATHLIB_SOURCES})
  if(WAVEKIT_MATHLIB_AVX2)
    list(APPEND sources ${WAVEKIT_COMMON_DIR}/mathlib/mathlib_avx2.cpp)
    set_source_files_properties(${WAVEKIT_COMMON_DIR}/mathlib/mathlib_avx2.cpp PROPERTIES
      COMPILE_OPTIONS "-mavx2;-mno-fma")
    set_source_files_properties(${WAVEKIT_COMMON_DIR}/mathlib/mathlib_block.cpp PROPERTIES
      COMPILE_DEFINITIONS WAVEKIT_MATHLIB_AVX2=1)
  endif()
  if(EMSCRIPTEN)
    # The page's module: the 128-bit block forms in WebAssembly SIMD128.
    set_source_files_properties(${WAVEKIT_COMMON_DIR}/mathlib/mathlib_block.cpp PROPERTIES
      COMPILE_OPTIONS "-msimd128")
  endif()
  add_library(wavekit_mathlib OBJECT ${sources})
  wavekit_apply_flags(wavekit_mathlib)
  set_target_properties(wavekit_mathlib PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_include_directories(wavekit_mathlib PUBLIC ${WAVEKIT_COMMON_DIR})
endfunction()

function(wavekit_add_library name export_define)
  cmake_parse_arguments(ARG "MATHLIB" "" "SOURCES;LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT EMSCRIPTEN)
    list(APPEND ARG_LIBS Threads::Threads)
  endif()

  set(extra_objects)
  if(ARG_MATHLIB)
    wavekit_mathlib_target()
    set(extra_objects $<TARGET_OBJECTS:wavekit_mathlib>)
  endif()
  add_library(${name}_objects OBJECT ${ARG_SOURCES} ${WAVEKIT_THREADS_SOURCES})
  wavekit_library(${name}_objects ${export_define})
  target_compile_definitions(${name}_objects PRIVATE WAVEKIT_THREADS_NS=${name})
  target_include_directories(${name}_objects
    PUBLIC $<BUILD_INTERFACE:${dir}/include>
    PRIVATE ${dir}/src ${WAVEKIT_COMMON_DIR})

  # Platforms without shared libraries (WebAssembly) get the same objects as an archive.
  get_property(shared_ok GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS)
  if(shared_ok)
    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects> ${extra_objects})
  else()
    add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects> ${extra_objects})
  endif()
  wavekit_library(${name} ${export_define})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${dir}/include>
    $<INSTALL_INTERFACE:include>)
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  if(NOT WIN32 AND NOT EMSCRIPTEN AND NOT APPLE)
    # Idle pool workers may still sleep in library code when a host unloads it.
    target_link_options(${name} PRIVATE -Wl,-z,nodelete)
  endif()
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  if(WIN32)
    wavekit_windows_dll(${name})
  endif()

  if(WAVEKIT_BUILD_TESTS)
    add_library(${name}_internal STATIC $<TARGET_OBJECTS:${name}_objects> ${extra_objects})
    target_include_directories(${name}_internal PUBLIC ${dir}/include ${dir}/src
                                                      ${WAVEKIT_COMMON_DIR})
    # Tests that reach the pool name the library's namespace themselves (wavekit_threads_ns):
    # a program may link two of these archives.
    if(ARG_LIBS)
      target_link_libraries(${name}_internal PUBLIC ${ARG_LIBS})
    endif()
    wavekit_apply_flags(${name}_internal)
    if(WIN32)
      # The test programs link the objects, not the DLL: the .def file's second names are
      # given to them as symbols of the same entry points.
      wavekit_def_aliases(${name}_internal ${dir}/src/${name}.def)
      # The tests call the exports directly, not through a DLL import.
      target_compile_definitions(${name}_internal PUBLIC ${export_define})
    endif()
  endif()
endfunction()

if(WIN32)
  include(wavekit_windows)
endif()

# wavekit_add_gtest(<target> [TEST_PREFIX <p>])
# Native builds list every test case in CTest. A cross build runs under an emulator (wine), whose
# start-up per process would cost more than the tests: there each suite is one CTest case that
# runs the whole executable.
function(wavekit_add_gtest target)
  cmake_parse_arguments(ARG "" "TEST_PREFIX" "" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${ARG_TEST_PREFIX}${target} COMMAND ${target} --gtest_brief=1)
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${ARG_TEST_PREFIX}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
