#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the release build, then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the equation and shape suites with the
# project's own elementary functions (those of the Windows build), then the browser page's test in
# headless Chromium. Installs what the build needs when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
for preset in release asan ownlibm; do
    echo "=== preset ${preset} ==="
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
    ctest --preset "${preset}" -j "${jobs}"
done
echo "=== the page in headless Chromium ==="
./scripts/web_test.sh
