# Install rules, the CMake package (wavekit::wavio, wavekit::exprgen, wavekit::shapegen), the
# pkg-config files and the consumer test. Included once from the top-level CMakeLists.txt after
# every unit has been added, so the targets it works on already exist.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(WAVEKIT_INSTALL "Generate the install rules" ${WAVEKIT_MASTER_PROJECT})

set(WAVEKIT_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/wavekit"
    CACHE STRING "Where wavekitConfig.cmake is installed, relative to the prefix")
set(WAVEKIT_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
    CACHE STRING "Where the .pc files are installed, relative to the prefix")

set(WAVEKIT_DESCRIPTION_wavio "wavekit waveform file detection, loading and saving")
set(WAVEKIT_DESCRIPTION_exprgen "wavekit waveform samples and markers from equation text")
set(WAVEKIT_DESCRIPTION_shapegen "wavekit standard waveform shapes and waveform arithmetic")
set(WAVEKIT_DESCRIPTION_waveops "wavekit operations on whole waveforms: edit, resample, spectrum")
set(WAVEKIT_DESCRIPTION_waverules "wavekit front-end rules: the checks of a load and their messages")

# The libraries that exist in this tree become the package's components.
set(WAVEKIT_COMPONENTS)
foreach(lib IN ITEMS wavio exprgen shapegen waveops waverules)
  if(NOT TARGET ${lib})
    continue()
  endif()
  list(APPEND WAVEKIT_COMPONENTS ${lib})
  # libwavio.so -> libwavio.so.1 -> libwavio.so.1.0.0: the SONAME changes with the major version
  # only, which is the compatibility promise of the C exports and the packed records.
  set_target_properties(${lib} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  # The same name an installed package gives, for projects that add_subdirectory() wavekit.
  add_library(wavekit::${lib} ALIAS ${lib})
endforeach()

if(WAVEKIT_INSTALL)
  # Library targets are built from <lib>_objects; the object library is linked into the shared
  # library without a link dependency, so it never appears in the exported link interface.
  foreach(lib IN LISTS WAVEKIT_COMPONENTS)
    get_target_property(interface_libs ${lib} INTERFACE_LINK_LIBRARIES)
    if(interface_libs AND interface_libs MATCHES "_objects")
      message(FATAL_ERROR "${lib}: its link interface names an object library "
                          "(${interface_libs}); link it PRIVATE or through $<TARGET_OBJECTS>")
    endif()
  endforeach()

  install(TARGETS ${WAVEKIT_COMPONENTS}
    EXPORT wavekitTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
            NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

  foreach(lib IN LISTS WAVEKIT_COMPONENTS)
    install(FILES ${PROJECT_SOURCE_DIR}/${lib}/include/wavekit/${lib}.h
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wavekit COMPONENT development)
  endforeach()

  if(TARGET wavetool)
    # Relocatable: the installed tool finds the libraries beside it, wherever the prefix is.
    get_target_property(wavetool_rpath wavetool INSTALL_RPATH)
    if(NOT wavetool_rpath)
      set_target_properties(wavetool PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
    install(TARGETS wavetool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    if(EXISTS ${PROJECT_SOURCE_DIR}/tools/wavetool/wavetool.1 AND NOT WIN32)
      install(FILES ${PROJECT_SOURCE_DIR}/tools/wavetool/wavetool.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
    endif()
  endif()

  if(EXISTS ${PROJECT_SOURCE_DIR}/README.md AND NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/wavekit COMPONENT runtime)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/equations.md ${PROJECT_SOURCE_DIR}/docs/formats.md
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/wavekit OPTIONAL COMPONENT runtime)

  # The Python package, into the prefix's site-packages, with a note of where the libraries lie
  # relative to it (component python; part of a plain install with WAVEKIT_INSTALL_PYTHON=ON).
  option(WAVEKIT_INSTALL_PYTHON "Install the Python package into the prefix's site-packages" OFF)
  if(EXISTS ${PROJECT_SOURCE_DIR}/python/src/wavekit/__init__.py)
    if(NOT WAVEKIT_PYTHON_INSTALL_DIR)
      find_program(WAVEKIT_INSTALL_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
      find_program(WAVEKIT_INSTALL_PYTHON3 NAMES python3)
      set(_site "lib/python3/site-packages")
      if(WAVEKIT_INSTALL_PYTHON3)
        execute_process(
          COMMAND ${WAVEKIT_INSTALL_PYTHON3} -c
            "import sysconfig; print(sysconfig.get_path('purelib', 'posix_prefix', vars={'base': '', 'platbase': ''}).lstrip('/'))"
          OUTPUT_VARIABLE _site_out OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _site_rc)
        if(_site_rc EQUAL 0 AND _site_out)
          set(_site "${_site_out}")
        endif()
      endif()
      set(WAVEKIT_PYTHON_INSTALL_DIR "${_site}" CACHE STRING
          "Where the Python package is installed, relative to the prefix")
    endif()
    file(RELATIVE_PATH _py_to_lib "/prefix/${WAVEKIT_PYTHON_INSTALL_DIR}/wavekit"
         "/prefix/${CMAKE_INSTALL_LIBDIR}")
    file(WRITE ${PROJECT_BINARY_DIR}/python-install/_libdir.py
         "# Written by cmake --install: the libraries' folder, relative to this package.\n"
         "RELATIVE = \"${_py_to_lib}\"\n")
    set(_py_all EXCLUDE_FROM_ALL)
    if(WAVEKIT_INSTALL_PYTHON)
      set(_py_all)
    endif()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/src/wavekit/
      DESTINATION ${WAVEKIT_PYTHON_INSTALL_DIR}/wavekit COMPONENT python ${_py_all}
      FILES_MATCHING PATTERN "*.py" PATTERN "*.json" PATTERN "__pycache__" EXCLUDE)
    install(FILES ${PROJECT_BINARY_DIR}/python-install/_libdir.py
      DESTINATION ${WAVEKIT_PYTHON_INSTALL_DIR}/wavekit COMPONENT python ${_py_all})
  endif()

  # CMake package.
  install(EXPORT wavekitTargets
    NAMESPACE wavekit::
    DESTINATION ${WAVEKIT_CMAKE_INSTALL_DIR}
    COMPONENT development)
  configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/wavekitConfig.cmake.in
    ${PROJECT_BINARY_DIR}/wavekitConfig.cmake
    INSTALL_DESTINATION ${WAVEKIT_CMAKE_INSTALL_DIR})
  write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/wavekitConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
  install(FILES
    ${PROJECT_BINARY_DIR}/wavekitConfig.cmake
    ${PROJECT_BINARY_DIR}/wavekitConfigVersion.cmake
    DESTINATION ${WAVEKIT_CMAKE_INSTALL_DIR}
    COMPONENT development)

  # pkg-config files. Paths are relative to the .pc file's own directory, so the installed tree
  # stays usable after `cmake --install --prefix` elsewhere, DESTDIR staging or a move.
  function(wavekit_pc_path out dir)
    if(IS_ABSOLUTE "${dir}")
      set(${out} "${dir}" PARENT_SCOPE)
    else()
      set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
    endif()
  endfunction()
  if(IS_ABSOLUTE "${WAVEKIT_PKGCONFIG_INSTALL_DIR}")
    set(WAVEKIT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH pc_to_prefix "/prefix/${WAVEKIT_PKGCONFIG_INSTALL_DIR}" "/prefix")
    string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
    set(WAVEKIT_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  endif()
  wavekit_pc_path(WAVEKIT_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  wavekit_pc_path(WAVEKIT_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  foreach(lib IN LISTS WAVEKIT_COMPONENTS)
    set(WAVEKIT_PC_NAME ${lib})
    set(WAVEKIT_PC_DESCRIPTION "${WAVEKIT_DESCRIPTION_${lib}}")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wavekit.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc
                   @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc
      DESTINATION ${WAVEKIT_PKGCONFIG_INSTALL_DIR} COMPONENT development)
  endforeach()
endif()

# Windows: the import libraries for Microsoft's linker and the .def files beside the mingw ones,
# the README at the top, and a ZIP per architecture (cpack in the build folder):
# wavekit-<version>-win32.zip / -win64.zip with bin/, lib/ and include/wavekit/.
if(WIN32 AND WAVEKIT_INSTALL)
  foreach(lib IN LISTS WAVEKIT_COMPONENTS)
    install(FILES $<TARGET_LINKER_FILE_DIR:${lib}>/${lib}.lib $<TARGET_LINKER_FILE_DIR:${lib}>/${lib}.def
      DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  endforeach()
  if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT runtime)
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(WAVEKIT_WINDOWS_ARCH win32)
  else()
    set(WAVEKIT_WINDOWS_ARCH win64)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME wavekit)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME wavekit-${PROJECT_VERSION}-${WAVEKIT_WINDOWS_ARCH})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  include(CPack)
endif()

# Consumer test: install this build into a prefix under the build tree, then build
# tests/consumer against it through find_package and through pkg-config, and run both programs.
# A cross build has its own host test (tests/windows) in place of this one.
if(WAVEKIT_INSTALL AND WAVEKIT_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  set(consumer_dir ${PROJECT_BINARY_DIR}/consumer-test)
  set(consumer_extra_flags "")
  if(WAVEKIT_SANITIZE)
    # Sanitized libraries need the sanitizer runtime loaded first: link the consumer with it.
    set(consumer_extra_flags "-fsanitize=address,undefined -fno-sanitize-recover=all")
  endif()
  set(consumer_wavetool 0)
  if(TARGET wavetool)
    set(consumer_wavetool 1)
  endif()
  set(consumer_script ${PROJECT_SOURCE_DIR}/tests/consumer/run_consumer_test.sh)
  set(consumer_args
    "--build-dir=${PROJECT_BINARY_DIR}"
    "--work-dir=${consumer_dir}"
    "--source-dir=${PROJECT_SOURCE_DIR}/tests/consumer"
    "--libdir=${CMAKE_INSTALL_LIBDIR}"
    "--pcdir=${WAVEKIT_PKGCONFIG_INSTALL_DIR}"
    "--mandir=${CMAKE_INSTALL_MANDIR}"
    "--cmake=${CMAKE_COMMAND}"
    "--generator=${CMAKE_GENERATOR}"
    "--cc=${CMAKE_C_COMPILER}"
    "--config=$<CONFIG>"
    "--extra-flags=${consumer_extra_flags}"
    "--wavetool=${consumer_wavetool}")

  add_test(NAME consumer_install COMMAND bash ${consumer_script} install ${consumer_args})
  add_test(NAME consumer_find_package COMMAND bash ${consumer_script} find_package ${consumer_args})
  add_test(NAME consumer_pkg_config COMMAND bash ${consumer_script} pkg_config ${consumer_args})
  add_test(NAME consumer_add_subdirectory
    COMMAND bash ${consumer_script} add_subdirectory ${consumer_args})
  set_tests_properties(consumer_install PROPERTIES FIXTURES_SETUP wavekit_installed)
  set_tests_properties(consumer_find_package consumer_pkg_config PROPERTIES
    FIXTURES_REQUIRED wavekit_installed)
endif()
