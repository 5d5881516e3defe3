#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan), regenerates the seed corpora and runs
# each target for the given number of seconds (default 60). Fails on any crash, leak, timeout or
# sanitizer report; the reproducer is left in build/fuzz/findings/<target>/.
#
#   fuzz/run.sh [seconds] [target...]      e.g. fuzz/run.sh 600 wavio_load_fuzz
#   FUZZ_JOBS=4 fuzz/run.sh 60             run up to four targets at once (default: one)
#   FUZZ_SEED=1 fuzz/run.sh 60             a fixed mutation seed (CI), 0 for a fresh one
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(wavio_load_fuzz wavio_csv_fuzz exprgen_equation_fuzz shapegen_shape_fuzz
             waveops_edit_fuzz)
fi
build=${FUZZ_BUILD_DIR:-build/fuzz}
jobs=${FUZZ_JOBS:-1}

CC=clang CXX=clang++ cmake -S . -B "${build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWAVEKIT_BUILD_FUZZ=ON -DWAVEKIT_BUILD_TESTS=OFF -DWAVEKIT_BUILD_TOOLS=OFF \
    -DWAVEKIT_BUILD_BENCH=OFF -DWAVEKIT_BUILD_PYTHON_TESTS=OFF >/dev/null
cmake --build "${build}" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" >/dev/null

seeds="${build}/seeds"
FUZZ_BUILD_DIR="${build}" ./fuzz/make_corpus.sh "${seeds}"

# The file targets rewrite a scratch file on every run: keep it in memory when we can, in a
# directory of our own (libFuzzer may exit without removing it).
scratch_root=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_root=/dev/shm; fi
scratch=$(mktemp -d "${scratch_root}/wavekit-fuzz.XXXXXX")
trap 'rm -rf "${scratch}"' EXIT
export TMPDIR="${scratch}"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

run_one() {
    local t=$1 name=${1%_fuzz}
    local corpus="${build}/corpus/${name}" findings="${build}/findings/${name}"
    mkdir -p "${corpus}" "${findings}" "${seeds}/${name}"
    # The working corpus grows across runs; the seeds are read alongside it every time.
    if "${build}/fuzz/${t}" "${corpus}" "${seeds}/${name}" -max_total_time="${seconds}" \
        -seed="${FUZZ_SEED:-0}" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
        -artifact_prefix="${findings}/" >"${build}/${name}.log" 2>&1; then
        echo "${t}: ok ($(grep -E '^stat::number_of_executed_units' "${build}/${name}.log" |
            awk '{print $2}') runs, $(grep -E '^#[0-9]+' "${build}/${name}.log" | tail -1 |
            grep -oE 'cov: [0-9]+ ft: [0-9]+'))"
    else
        echo "${t}: FINDING, see ${build}/${name}.log and ${findings}/" >&2
        tail -40 "${build}/${name}.log" >&2
        return 1
    fi
}

status=0
pids=()
for t in "${targets[@]}"; do
    if [ "${jobs}" -gt 1 ]; then
        run_one "${t}" &
        pids+=($!)
        if [ ${#pids[@]} -ge "${jobs}" ]; then
            wait "${pids[0]}" || status=1
            pids=("${pids[@]:1}")
        fi
    else
        run_one "${t}" || status=1
    fi
done
for p in "${pids[@]}"; do wait "${p}" || status=1; done
exit ${status}
