#!/usr/bin/env bash
# The pool's Windows unit under wine, 64- and 32-bit: a host frees the DLL while workers are
# alive, and the DLL goes away once they have exited.
#   common/tests/windows/run.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
common=$(cd "${here}/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
status=0
for arch in x86_64 i686; do
    cxx=${arch}-w64-mingw32-g++-posix
    mkdir -p "${work}/${arch}"
    "${cxx}" -std=c++20 -O2 -Wall -Wextra -Werror -shared -DWAVEKIT_THREADS_NS=unloadcheck \
        -I"${common}" -o "${work}/${arch}/pool.dll" "${here}/pool_dll.cpp" \
        "${common}/threads/thread_pool.cpp" "${common}/threads/platform_windows.cpp" \
        -static -static-libgcc -static-libstdc++
    "${cxx}" -std=c++20 -O2 -Wall -Wextra -Werror -o "${work}/${arch}/unload_check.exe" \
        "${here}/unload_check.cpp" -static
    echo -n "${arch}: "
    (cd "${work}/${arch}" && WINEDEBUG=-all wine unload_check.exe) || status=1
done
exit ${status}
