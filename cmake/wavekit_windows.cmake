# Windows DLLs: the export list of <lib>/src/<lib>.def, import libraries for mingw (.dll.a) and
# for Microsoft's linker (.lib), no runtime DLLs beyond the system's, and DllMain.
#
# The .def carries the i686 __stdcall decorations (name@N). The i686 link exports the plain names
# (--kill-at); the x86-64 build, which has one calling convention and no decorations, links a copy
# with the decorations removed.

find_program(WAVEKIT_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(WAVEKIT_WIN_DECORATED ON)
else()
  set(WAVEKIT_WIN_DECORATED OFF)
endif()

# The .def file this architecture links and ships.
function(wavekit_arch_def out_var def)
  get_filename_component(base ${def} NAME)
  if(WAVEKIT_WIN_DECORATED)
    set(${out_var} ${def} PARENT_SCOPE)
    return()
  endif()
  file(READ ${def} text)
  string(REGEX REPLACE "@[0-9]+" "" text "${text}")
  set(plain ${CMAKE_CURRENT_BINARY_DIR}/${base})
  file(CONFIGURE OUTPUT ${plain} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  set(${out_var} ${plain} PARENT_SCOPE)
endfunction()

function(wavekit_windows_dll name)
  set(def_src ${CMAKE_CURRENT_SOURCE_DIR}/src/${name}.def)
  wavekit_arch_def(def ${def_src})
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/dll_main.cpp)
  target_link_options(${name} PRIVATE ${def})
  if(WAVEKIT_WIN_DECORATED)
    target_link_options(${name} PRIVATE -Wl,--kill-at -Wl,--disable-stdcall-fixup)
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    IMPORT_PREFIX ""
    LINK_DEPENDS ${def}
    WAVEKIT_DEF_FILE ${def})
  # Import libraries from the same list, decorated symbols importing the plain names. ld's own
  # --out-implib would carry the killed names, which a caller of the __stdcall declarations does
  # not find: dlltool replaces it. The .lib is the short import format Microsoft's linker makes
  # (llvm-dlltool), or binutils' archive form where LLVM is missing.
  set(kill_at)
  if(WAVEKIT_WIN_DECORATED)
    set(kill_at --kill-at)
    set(llvm_machine i386)
  else()
    set(llvm_machine i386:x86-64)
  endif()
  if(WAVEKIT_LLVM_DLLTOOL)
    set(lib_command ${WAVEKIT_LLVM_DLLTOOL} -m ${llvm_machine} $<$<BOOL:${kill_at}>:-k>
        -d ${def} -D ${name}.dll -l $<TARGET_LINKER_FILE_DIR:${name}>/${name}.lib)
  else()
    set(lib_command ${CMAKE_DLLTOOL} ${kill_at} --input-def ${def} --dllname ${name}.dll
        --output-lib $<TARGET_LINKER_FILE_DIR:${name}>/${name}.lib)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} ${kill_at} --input-def ${def} --dllname ${name}.dll
            --output-lib $<TARGET_LINKER_FILE:${name}>
    COMMAND ${lib_command}
    COMMAND ${CMAKE_COMMAND} -E copy ${def} $<TARGET_LINKER_FILE_DIR:${name}>/${name}.def
    VERBATIM)
endfunction()

# "alias=target" lines of a .def file become linker symbols of the same address for programs that
# link the library's objects directly.
function(wavekit_def_aliases target def_src)
  file(STRINGS ${def_src} lines REGEX "^[ \t]*[A-Za-z_][A-Za-z0-9_]*=")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REPLACE "=" ";" parts "${line}")
    list(GET parts 0 alias)
    list(GET parts 1 target_name)
    if(WAVEKIT_WIN_DECORATED)
      string(REGEX MATCH "@[0-9]+$" decoration "${target_name}")
      target_link_options(${target} INTERFACE
        "LINKER:--defsym,\"_${alias}${decoration}\"=\"_${target_name}\"")
    else()
      string(REGEX REPLACE "@[0-9]+$" "" target_name "${target_name}")
      target_link_options(${target} INTERFACE "LINKER:--defsym,${alias}=${target_name}")
    endif()
  endforeach()
endfunction()
