#!/usr/bin/env bash
# Builds everything (release) and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "${jobs}"
./build/release/examples/save_reload
