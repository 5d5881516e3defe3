#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, only when one is missing.
set -euo pipefail
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libmuparser-dev zlib1g-dev python3 \
           clang libclang-rt-14-dev valgrind libcli11-dev libpng-dev \
           python3-numpy python3-pytest python3-venv python3-setuptools python3-wheel python3-pip; do
    have_pkg "$pkg" || need+=("$pkg")
done
if ((${#need[@]})); then
    echo "installing: ${need[*]}"
    sudo_cmd=""
    [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}"
fi
