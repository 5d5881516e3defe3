#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, only when one is missing:
# the Windows cross build needs mingw-w64 (posix threads), GoogleTest's sources and wine.
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libmuparser-dev zlib1g-dev python3 \
           clang libclang-rt-14-dev valgrind libcli11-dev libpng-dev libsndfile1-dev libmpfr-dev \
           python3-numpy python3-numexpr python3-pytest python3-venv python3-setuptools python3-wheel python3-pip \
           googletest g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix llvm-14 lld-14 \
           wine wine64 wine32:i386; do
    have_pkg "$pkg" || need+=("$pkg")
done
# The browser page: emscripten builds it, headless Chromium tests it (with Node.js and npm).
for pkg in emscripten chromium; do
    have_pkg "$pkg" || need+=("$pkg")
done
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
if ((${#need[@]})); then
    echo "installing: ${need[*]}"
    sudo_cmd=""
    [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
    # wine32 (the 32-bit Windows tests) comes from the i386 architecture.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo_cmd dpkg --add-architecture i386
    fi
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}"
fi
# The browser test's driver (playwright-core, no browser download), from the lock file.
if [[ ! -d "$(dirname "$0")/../web/node_modules/playwright-core" ]]; then
    (cd "$(dirname "$0")/../web" && npm ci --no-audit --no-fund)
fi
