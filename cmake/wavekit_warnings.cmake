# One place for the flags every wavekit target gets.
#   wavekit_apply_flags(<target>)           warnings, -ffp-contract=off, sanitizers
#   wavekit_library(<target> <EXPORT_DEFINE>) the above plus hidden visibility for a shared library
# -ffp-contract=off keeps every a*b+c as two rounded operations: results are bit-exact with the
# documented formulas. Never add -ffast-math here.

function(wavekit_apply_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off -fno-fast-math)
  if(WAVEKIT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(WAVEKIT_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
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
