#!/usr/bin/env bash
# Compares the Windows builds with the Linux build on the fuzzing seed corpora:
#  1. each build's corpus writer saves the seed files through its own library writers: the files
#     of the wavio and exprgen corpora must be byte-identical (the shapegen seeds are parameter
#     records copied with their padding bytes, which hold whatever the stack held);
#  2. each build replays the Linux seeds (detection, size query, loads, CSV import): the printed
#     result codes, counts, clocks and sample hashes must be identical;
#  3. each build replays the equation and shape seeds through the fuzz targets' decoding: result
#     codes, errors, line numbers, markers and samples must be identical (every build computes
#     with the same elementary functions; a differing sample is reported in ulps).
#
#   tests/replay/compare.sh [NATIVE_BUILD [WINDOWS_BUILD...]]   default: build/release build/win32 build/win64
# The Windows programs run under wine (cmake/wine_run.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
native=${1:-build/release}
shift || true
windows=("$@")
[[ ${#windows[@]} -eq 0 ]] && windows=(build/win32 build/win64)
out=build/replay
rm -rf "$out"
mkdir -p "$out"

"$native/tests/replay/wavekit_corpus" "$out/linux" >/dev/null
mkdir -p "$out/scratch-linux"
"$native/tests/replay/wavekit_replay" "$out/linux/wavio_load" "$out/linux/wavio_csv" \
    "$out/scratch-linux" >"$out/linux.txt"
"$native/tests/replay/wavekit_replay_generators" "$out/linux/exprgen_equation" \
    "$out/linux/shapegen_shape" >"$out/linux-generators.txt"
compared=(wavio_load wavio_csv exprgen_equation)
files=$(cd "$out/linux" && find "${compared[@]}" -type f | wc -l)
calls=$(wc -l <"$out/linux.txt")

status=0
for w in "${windows[@]}"; do
    arch=$(basename "$w")
    ./cmake/wine_run.sh "$w/bin/wavekit_corpus.exe" "$out/$arch" >/dev/null
    same=1
    for c in "${compared[@]}"; do
        diff -r -q "$out/linux/$c" "$out/$arch/$c" >>"$out/$arch-seeds.diff" || same=0
    done
    if [[ $same == 1 ]]; then
        echo "$arch: $files seed files written byte-identical to Linux"
    else
        echo "$arch: seed files differ from Linux:"
        cat "$out/$arch-seeds.diff"
        status=1
    fi
    mkdir -p "$out/scratch-$arch"
    ./cmake/wine_run.sh "$w/bin/wavekit_replay.exe" "$out/linux/wavio_load" \
        "$out/linux/wavio_csv" "$out/scratch-$arch" | tr -d '\r' >"$out/$arch.txt"
    if diff "$out/linux.txt" "$out/$arch.txt" >"$out/$arch-replay.diff"; then
        echo "$arch: replay of $(tail -1 "$out/linux.txt" | awk '{print $2}') files, $calls answers identical to Linux"
    else
        echo "$arch: replay answers differ from Linux ($(grep -c '^<' "$out/$arch-replay.diff") lines):"
        head -20 "$out/$arch-replay.diff"
        status=1
    fi
    ./cmake/wine_run.sh "$w/bin/wavekit_replay_generators.exe" "$out/linux/exprgen_equation" \
        "$out/linux/shapegen_shape" >"$out/$arch-generators.txt"
    python3 tests/replay/ulp_compare.py "$out/linux-generators.txt" "$out/$arch-generators.txt" \
        "$arch: equations and shapes" || status=1
done
exit $status
