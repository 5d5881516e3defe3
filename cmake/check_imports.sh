#!/usr/bin/env bash
# Usage: check_imports.sh FILE.dll|FILE.exe...
# Passes when every DLL the files import is a Windows system DLL: a host has nothing else (no
# mingw runtime, libstdc++ or winpthread DLL), and a missing one fails the load with error 126.
# A program may import the project's own DLLs besides.
set -euo pipefail
system='^(kernel32|user32|msvcrt|advapi32|ntdll|ws2_32|shell32|ole32|gdi32|bcrypt)\.dll$'
status=0
for f in "$@"; do
    imports=$(objdump -p "$f" | awk '/DLL Name:/ {print tolower($3)}')
    if [[ -z "$imports" ]]; then
        echo "$(basename "$f"): no import table found"
        status=1
        continue
    fi
    allowed=$system
    [[ "$f" == *.exe ]] && allowed="$system|^(wavio|exprgen|shapegen|waveops|waverules)\.dll\$"
    bad=$(grep -v -E "$allowed" <<<"$imports" || true)
    if [[ -n "$bad" ]]; then
        echo "$(basename "$f") imports non-system DLLs:" $bad
        status=1
    else
        echo "$(basename "$f") imports only:" $imports
    fi
done
exit $status
