#!/usr/bin/env bash
# Runs a Windows program under wine, quietly and in a prefix of the build tree's own
# (WINEPREFIX, default build/wine beside the presets' build folders). scripts/test.sh starts one
# wineserver for the whole run; without it wine starts its own.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No display: a message box returns at once instead of waiting for a click.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
