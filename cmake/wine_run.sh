#!/usr/bin/env bash
# Runs a Windows program under wine, quietly and in a prefix of the build tree's own
# (WINEPREFIX, default build/wine beside the presets' build folders).
#
# Wine's own services (services.exe, winedevice.exe, ...) start with the first program of a
# wineserver and keep the standard streams they inherit: started from a test, they would hold
# CTest's pipes open. So the prefix is made, and the services started, by a wineboot with its
# streams on /dev/null. scripts/test.sh keeps one wineserver for its whole run and starts the
# services once; without it each run here starts them afresh.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No display: a message box returns at once instead of waiting for a click.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mkdir -p "$WINEPREFIX"
# The lock's descriptor is closed for wineboot: the wineserver and services it starts would
# inherit it and hold the lock for as long as they live, and every other run would wait.
(
    flock 9
    if [[ ! -f "$WINEPREFIX/system.reg" ]] || ! wineserver -k0 2>/dev/null; then
        wine wineboot </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX/.wine_run.lock"
# Now and then, with many programs starting at once, wine fails to start one ("Application could
# not be started ... ShellExecuteEx failed") before it runs: that start is tried again. The
# program's output is passed on once it has ended.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3 4 5; do
    rc=0
    wine "$@" >"$out" || rc=$?
    if ((rc != 0)) && grep -q 'ShellExecuteEx failed' "$out"; then
        sleep "$attempt"
        continue
    fi
    break
done
cat "$out"
exit "$rc"
