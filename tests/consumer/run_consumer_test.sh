#!/usr/bin/env bash
# Install test, in steps that CTest runs as consumer_<step>:
#   install       cmake --install the build tree into <work>/prefix and check the installed layout
#   find_package  configure, build and run this directory's project against <work>/prefix
#   pkg_config    compile c_headers.c with the flags pkg-config prints, link and run it
#   add_subdirectory  configure, build and run this directory's project with wavekit's source
#                 tree added as a subdirectory (no install involved)
# Usage: run_consumer_test.sh STEP --build-dir=DIR --work-dir=DIR --source-dir=DIR --libdir=REL
#        --pcdir=REL --mandir=REL --cmake=PATH --generator=NAME --cc=PATH [--config=CFG]
#        [--extra-flags=FLAGS] [--wavetool=0|1]
set -euo pipefail

step=$1
shift
config="" extra_flags="" with_wavetool=0
for arg in "$@"; do
    case $arg in
        --build-dir=*) build_dir=${arg#*=} ;;
        --work-dir=*) work_dir=${arg#*=} ;;
        --source-dir=*) source_dir=${arg#*=} ;;
        --libdir=*) libdir=${arg#*=} ;;
        --pcdir=*) pcdir=${arg#*=} ;;
        --mandir=*) mandir=${arg#*=} ;;
        --wavetool=*) with_wavetool=${arg#*=} ;;
        --cmake=*) cmake=${arg#*=} ;;
        --generator=*) generator=${arg#*=} ;;
        --cc=*) cc=${arg#*=} ;;
        --config=*) config=${arg#*=} ;;
        --extra-flags=*) extra_flags=${arg#*=} ;;
        *) echo "unknown argument: $arg" >&2; exit 2 ;;
    esac
done

prefix=$work_dir/prefix
libs=(wavio exprgen shapegen)
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

case $libdir in /*) lib_path=$libdir ;; *) lib_path=$prefix/$libdir ;; esac
case $pcdir in /*) pc_path=$pcdir ;; *) pc_path=$prefix/$pcdir ;; esac
case $mandir in /*) man_path=$mandir ;; *) man_path=$prefix/$mandir ;; esac

check_installed_layout() {
    local version soversion lib
    version=$(sed -n 's/^Version: //p' "$pc_path/wavio.pc")
    soversion=${version%%.*}
    for lib in "${libs[@]}"; do
        [[ -f $lib_path/lib$lib.so.$version ]] || fail "missing lib$lib.so.$version"
        [[ $(readlink "$lib_path/lib$lib.so.$soversion") == "lib$lib.so.$version" ]] \
            || fail "lib$lib.so.$soversion is not a link to lib$lib.so.$version"
        [[ $(readlink "$lib_path/lib$lib.so") == "lib$lib.so.$soversion" ]] \
            || fail "lib$lib.so is not a link to lib$lib.so.$soversion"
        objdump -p "$lib_path/lib$lib.so.$version" | grep -q "SONAME *lib$lib.so.$soversion\$" \
            || fail "lib$lib.so.$version lacks SONAME lib$lib.so.$soversion"
        [[ -f $prefix/include/wavekit/$lib.h ]] || fail "missing include/wavekit/$lib.h"
        [[ -f $pc_path/$lib.pc ]] || fail "missing $lib.pc"
    done
    local cmake_dir=$lib_path/cmake/wavekit
    for f in wavekitConfig.cmake wavekitConfigVersion.cmake wavekitTargets.cmake; do
        [[ -f $cmake_dir/$f ]] || fail "missing $f"
    done
    # The object libraries the shared libraries are built from stay out of the package.
    if grep -q '_objects' "$cmake_dir"/wavekitTargets*.cmake; then
        fail "exported targets mention an object library"
    fi
    if [[ -f $source_dir/../../README.md && ! -f $prefix/share/doc/wavekit/README.md ]]; then
        fail "missing share/doc/wavekit/README.md"
    fi
    if ((with_wavetool)); then
        if [[ -f $source_dir/../../tools/wavetool/wavetool.1 && ! -f $man_path/man1/wavetool.1 ]]
        then
            fail "missing man1/wavetool.1"
        fi
        # The installed tool must find its libraries without help from the environment.
        if [[ ! -x $prefix/bin/wavetool ]]; then
            fail "missing bin/wavetool"
        elif LD_LIBRARY_PATH= ldd "$prefix/bin/wavetool" | grep 'not found'; then
            fail "installed wavetool does not find its libraries"
        fi
    fi
}

case $step in
install)
    rm -rf "$prefix"
    mkdir -p "$work_dir"
    "$cmake" --install "$build_dir" --prefix "$prefix" ${config:+--config "$config"}
    check_installed_layout
    ;;
find_package)
    out=$work_dir/find_package
    rm -rf "$out"
    "$cmake" -S "$source_dir" -B "$out" -G "$generator" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        ${config:+-DCMAKE_BUILD_TYPE="$config"} \
        -DCMAKE_C_FLAGS="$extra_flags" -DCMAKE_EXE_LINKER_FLAGS="$extra_flags"
    found=$(sed -n 's/^wavekit_DIR:PATH=//p' "$out/CMakeCache.txt")
    [[ $found == "$prefix"/* ]] || fail "found wavekit in $found, not in $prefix"
    "$cmake" --build "$out" ${config:+--config "$config"}
    # The build tree's RPATH points at the prefix: no LD_LIBRARY_PATH needed.
    "$out/consumer" || fail "consumer built through find_package"
    ;;
add_subdirectory)
    # The wavekit::* names from a source tree, for projects that build wavekit as a part.
    out=$work_dir/add_subdirectory
    rm -rf "$out"
    "$cmake" -S "$source_dir" -B "$out" -G "$generator" \
        -DCMAKE_C_COMPILER="$cc" -DWAVEKIT_SOURCE_DIR="$source_dir/../.." \
        ${config:+-DCMAKE_BUILD_TYPE="$config"} \
        -DCMAKE_C_FLAGS="$extra_flags" -DCMAKE_CXX_FLAGS="$extra_flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" -DCMAKE_SHARED_LINKER_FLAGS="$extra_flags"
    "$cmake" --build "$out" ${config:+--config "$config"} -j "$(nproc 2>/dev/null || echo 2)"
    "$out/consumer" || fail "consumer built with add_subdirectory"
    ;;
pkg_config)
    out=$work_dir/pkg_config
    rm -rf "$out"
    mkdir -p "$out"
    # PKG_CONFIG_LIBDIR as well, so a wavekit installed elsewhere on the system cannot answer.
    export PKG_CONFIG_PATH=$pc_path PKG_CONFIG_LIBDIR=$pc_path
    pkg-config --print-errors --exists "${libs[@]}"
    # shellcheck disable=SC2046,SC2086
    "$cc" -std=c99 -pedantic -Wall -Wextra -Werror $extra_flags \
        $(pkg-config --cflags "${libs[@]}") "$source_dir/c_headers.c" \
        $(pkg-config --libs "${libs[@]}") -o "$out/consumer"
    LD_LIBRARY_PATH=$lib_path "$out/consumer" || fail "consumer built through pkg-config"
    ;;
*)
    echo "unknown step: $step" >&2
    exit 2
    ;;
esac
exit $failed
