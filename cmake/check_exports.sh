#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY NAME...
# Passes when the dynamic symbol table lists exactly the given names among the library's own
# defined symbols (the C++ runtime's and the linker's own symbols are left out).
set -euo pipefail
lib=$1; shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' \
    | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort)
if [[ "$expected" != "$actual" ]]; then
    echo "export mismatch for $lib"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "exports of $(basename "$lib") OK: $(echo "$actual" | wc -l) names"
