#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the release build, then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the Windows DLLs (32- and 64-bit,
# cross-built with mingw-w64) with their suites under wine and the replay comparison with
# the Linux build, then the browser page's test in headless Chromium. Installs what the build
# needs when it is missing. WAVEKIT_SKIP_WINDOWS=1 leaves Windows out.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
for preset in release asan; do
    echo "=== preset ${preset} ==="
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
    ctest --preset "${preset}" -j "${jobs}"
done

if [[ "${WAVEKIT_SKIP_WINDOWS:-0}" != 1 ]]; then
    # One wineserver for the whole pass, in the build tree's own prefix, ended by its process id
    # when the pass is over (SIGINT: it ends wine's own services with it). wineboot makes the
    # prefix on first use and starts those services with their streams away from CTest's pipes.
    export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    wineserver -f -p &
    wineserver_pid=$!
    trap 'kill -INT "$wineserver_pid" 2>/dev/null || true; wait "$wineserver_pid" 2>/dev/null || true' EXIT
    wine wineboot </dev/null >/dev/null 2>&1
    for preset in win32 win64; do
        echo "=== preset ${preset} (tests under wine) ==="
        cmake --preset "${preset}" >/dev/null
        cmake --build --preset "${preset}" -j "${jobs}"
        ctest --preset "${preset}" -j "${jobs}"
    done
    echo "=== replay: Windows builds against the Linux build ==="
    tests/replay/compare.sh build/release build/win32 build/win64
fi
echo "=== the page in headless Chromium ==="
./scripts/web_test.sh
