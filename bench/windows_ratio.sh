#!/usr/bin/env bash
# One round of every benchmark on Windows (the win32 and win64 builds under wine) and on Linux,
# all over the one-pass stand-in of bench/onepass (Google Benchmark cannot be cross-built here),
# and the Windows/Linux time ratio of each. Builds into build/bench-linux, build/bench-win32 and
# build/bench-win64.
#
#   bench/windows_ratio.sh [FILTER]     e.g. bench/windows_ratio.sh wavio
#   RUN="shapegen_bench" bench/windows_ratio.sh   runs only those, tabulates every result there is
#   REPS=5 bench/windows_ratio.sh     the fastest of 5 runs of each benchmark (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
filter=${1:-}
jobs=${JOBS:-4}
reps=${REPS:-3}
benches=(wavio_bench wavio_instrument_bench wavio_scope_bench shapegen_bench exprgen_bench)
out=build/bench-ratio
mkdir -p "$out"
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine}

build() {  # preset dir extra...
    local preset=$1 dir=$2
    shift 2
    cmake --preset "$preset" -B "$dir" -DWAVEKIT_BUILD_BENCH=ON -DWAVEKIT_BENCH_ONEPASS=ON \
        -DWAVEKIT_BUILD_TESTS=OFF -DWAVEKIT_BUILD_TOOLS=OFF -DWAVEKIT_BUILD_PYTHON_TESTS=OFF \
        "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" --target "${benches[@]}" >/dev/null
}
build release build/bench-linux
build win32 build/bench-win32
build win64 build/bench-win64

read -r -a run <<<"${RUN:-${benches[*]}}"
for b in "${run[@]}"; do
    build/bench-linux/bench/$b --benchmark_filter="$filter" --benchmark_repetitions="$reps" >"$out/linux-$b.csv" ||
        echo "$b failed on Linux" >&2
    for arch in win32 win64; do
        ./cmake/wine_run.sh build/bench-$arch/bin/$b.exe --benchmark_filter="$filter" \
            --benchmark_repetitions="$reps" \
            | tr -d '\r' >"$out/$arch-$b.csv" || echo "$b failed on $arch" >&2
    done
done

python3 - "$out" "${benches[@]}" <<'PY'
import csv, os, sys
out, benches = sys.argv[1], sys.argv[2:]
def read(path):
    rows = {}
    if not os.path.exists(path):
        return rows
    with open(path) as f:
        for r in csv.DictReader(f):
            rows[r["name"]] = (float(r["real_time"]), r["time_unit"])
    return rows
print("%-52s %12s %12s %12s %8s %8s" % ("benchmark", "linux", "win32", "win64", "w32/lin", "w64/lin"))
for b in benches:
    lin = read("%s/linux-%s.csv" % (out, b))
    w32 = read("%s/win32-%s.csv" % (out, b))
    w64 = read("%s/win64-%s.csv" % (out, b))
    for name, (t, unit) in lin.items():
        a = w32.get(name, (float("nan"), unit))[0]
        c = w64.get(name, (float("nan"), unit))[0]
        r = lambda x: "%.2f" % (x / t) if t > 0 else "-"
        print("%-52s %9.2f %-2s %9.2f %-2s %9.2f %-2s %8s %8s" % (name[:52], t, unit, a, unit, c, unit, r(a), r(c)))
PY
