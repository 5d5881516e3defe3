#!/usr/bin/env bash
# Regenerates the seed corpora of the fuzz targets with the project's own writers: builds the
# corpus writer in the fuzz build directory (configured by fuzz/run.sh, or here when missing)
# and writes <out>/wavio_load, <out>/wavio_csv, <out>/exprgen_equation, <out>/shapegen_shape.
#
#   fuzz/make_corpus.sh [out]        default: build/fuzz/seeds
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build/fuzz}
out=${1:-${build}/seeds}
if [ ! -f "${build}/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DWAVEKIT_BUILD_FUZZ=ON -DWAVEKIT_BUILD_TESTS=OFF -DWAVEKIT_BUILD_TOOLS=OFF \
        -DWAVEKIT_BUILD_BENCH=OFF -DWAVEKIT_BUILD_PYTHON_TESTS=OFF >/dev/null
fi
cmake --build "${build}" -j "$(nproc 2>/dev/null || echo 2)" --target wavekit_fuzz_corpus >/dev/null
rm -rf "${out}"
ASAN_OPTIONS=detect_leaks=1 "${build}/fuzz/wavekit_fuzz_corpus" "${out}"
