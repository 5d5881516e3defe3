#!/usr/bin/env bash
# Usage: package_test.sh BUILD_DIR RUNNER
# Packs the build's ZIP with cpack, unpacks it into a fresh folder, checks the layout a host
# developer relies on and runs the packed wavetool.exe on a waveform file through RUNNER (wine).
set -euo pipefail
build=$1 runner=$2
work="$build/package-test"
rm -rf "$work"
mkdir -p "$work/unpacked"
(cd "$build" && cpack -G ZIP -B "$PWD/package-test/out" >/dev/null)
zip=$(ls "$work"/out/wavekit-*.zip)
(cd "$work/unpacked" && cmake -E tar xf "$zip")
root="$work/unpacked"
for f in bin/wavio.dll bin/exprgen.dll bin/shapegen.dll bin/wavetool.exe \
         lib/wavio.dll.a lib/wavio.lib lib/wavio.def lib/exprgen.lib lib/shapegen.def \
         include/wavekit/wavio.h include/wavekit/exprgen.h include/wavekit/shapegen.h README.md; do
    [[ -f "$root/$f" ]] || { echo "missing in $(basename "$zip"): $f"; exit 1; }
done
printf '#CLOCK=1.0000000000e+008\r\n#SIZE=3\r\n0.500000000,1,0\r\n-0.250000000,0,1\r\n0.000000000,0,0\r\n' \
    >"$work/wave.txt"
out=$("$runner" "$root/bin/wavetool.exe" info "$work/wave.txt" | tr -d '\r')
echo "$out"
grep -q '^Points *: 3$' <<<"$out"
grep -q '^Maximum *: 0.5$' <<<"$out"
echo "$(basename "$zip"): layout and wavetool.exe info OK"
