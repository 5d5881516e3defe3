#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY NAME...
# Passes when the library exports exactly the given names: for an ELF shared object the dynamic
# symbol table's own defined symbols (the C++ runtime's and the linker's own symbols are left
# out); for a DLL its export table, where the names must be plain (no @N, no underscore).
set -euo pipefail
lib=$1; shift
expected=$(printf '%s\n' "$@" | sort)
case "$lib" in
    *.dll|*.DLL)
        # The name column of the export table's "[Ordinal/Name Pointer] Table".
        actual=$(objdump -p "$lib" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next}
                                          on && NF == 0 {on=0} on {print $NF}' | sort) ;;
    *)
        actual=$(nm -D --defined-only "$lib" | awk '{print $3}' \
            | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort) ;;
esac
if [[ "$expected" != "$actual" ]]; then
    echo "export mismatch for $lib"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "exports of $(basename "$lib") OK: $(echo "$actual" | wc -l) names"
