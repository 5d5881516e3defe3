#!/usr/bin/env bash
# Usage: msvc_link_test.sh SOURCE_DIR BUILD_DIR TRIPLE_ARCH RUNNER
# Compiles msvc_link_test.c for the MSVC ABI with clang, links it with lld-link against the
# build's .lib files and runs it beside the DLLs through RUNNER (wine).
set -euo pipefail
src=$1 build=$2 arch=$3 runner=$4
work="$build/msvc-link-test"
rm -rf "$work"
mkdir -p "$work"
inc=()
for lib in wavio exprgen shapegen; do inc+=("-I$src/$lib/include"); done
"${CLANG:-clang}" --target="$arch-pc-windows-msvc" -ffreestanding -O1 -Wall -Werror "${inc[@]}" \
    -c "$src/tests/windows/msvc_link_test.c" -o "$work/host.obj"
"${LLD_LINK:-lld-link}" /nologo /entry:start /subsystem:console /nodefaultlib /out:"$work/host.exe" \
    "$work/host.obj" "$build/wavio/wavio.lib" "$build/exprgen/exprgen.lib" \
    "$build/shapegen/shapegen.lib"
cp "$build"/bin/wavio.dll "$build"/bin/exprgen.dll "$build"/bin/shapegen.dll "$work/"
"$runner" "$work/host.exe"
echo "a host linked by lld-link against the .lib files runs"
