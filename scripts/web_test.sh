#!/usr/bin/env bash
# Builds the page (preset wasm) and runs its browser test: the system's headless Chromium opens
# build/wasm/web/wavekit.html from file:// and is checked against the native libraries (release
# build). Screenshots and report.json go to build/web-test/. First the page's elementary
# functions: their SIMD128 block forms against the scalar functions (10^7 arguments each), and
# the scalar results against the digest recorded on Linux, under node.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "${jobs}"
node build/wasm/web/mathlib_block_check.js 10000000
cmake --preset release >/dev/null
cmake --build --preset release -j "${jobs}" --target wavetool wavekit_web_reference
out=build/web-test
rm -rf "${out}"
./build/release/web/tests/wavekit_web_reference "${out}"
[[ -d web/node_modules/playwright-core ]] || (cd web && npm ci --no-audit --no-fund)
node web/tests/browser_test.mjs --page build/wasm/web/wavekit.html --ref "${out}" \
    --wavetool build/release/tools/wavetool/wavetool \
    --reference build/release/web/tests/wavekit_web_reference
