#!/usr/bin/env bash
# Usage: check_libm_imports.sh LIBRARY.so...
# Passes when no library takes an elementary function from the C library or libm: the libraries
# compute sin, cos, tan, asin, exp, log, log10 and pow with the project's own code, so their
# results are the same bits as the Windows and WebAssembly builds'. Any variant counts (float and
# long double forms, sincos, the __*_finite entry points, versioned names).
set -euo pipefail
names='sin|cos|tan|asin|exp|log|log10|pow|sincos'
pattern="^_*(${names})[fl]?(_finite)?(@.*)?\$"
status=0
for f in "$@"; do
    undefined=$(nm -D --undefined-only "$f" | awk '{print $NF}')
    if [[ -z "$undefined" ]]; then
        echo "$(basename "$f"): no dynamic symbol table found"
        status=1
        continue
    fi
    bad=$(grep -E "$pattern" <<<"$undefined" || true)
    if [[ -n "$bad" ]]; then
        echo "$(basename "$f") imports elementary functions:" $bad
        status=1
    else
        echo "$(basename "$f") imports none of the elementary functions ($(wc -l <<<"$undefined") undefined symbols)"
    fi
done
exit $status
