#!/usr/bin/env bash
# Runs the three library test binaries under valgrind memcheck (full leak check, errors fail the
# run) from a plain Debug build in build/valgrind, and prints how long each took.
#
#   scripts/valgrind.sh [gtest filter]
#
# By default the thread-count comparisons (*Parallel*) are left out: they run the same large jobs
# at five thread counts, which valgrind's one-thread-at-a-time scheduling turns into minutes; the
# ASan and TSan runs cover them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VALGRIND_BUILD_DIR:-build/valgrind}
filter=${1:-*:-*Parallel*}
cmake -S . -B "${build}" -DCMAKE_BUILD_TYPE=Debug -DWAVEKIT_BUILD_TOOLS=OFF \
    -DWAVEKIT_BUILD_BENCH=OFF -DWAVEKIT_BUILD_PYTHON_TESTS=OFF >/dev/null
cmake --build "${build}" -j "$(nproc 2>/dev/null || echo 2)" \
    --target wavio_tests exprgen_tests shapegen_tests >/dev/null

# GoogleTest prints each parameter row's bytes, padding included, to name the generated tests:
# that read of uninitialised padding is the test framework's, not the libraries'.
supp="${build}/gtest.supp"
cat >"${supp}" <<'SUPP'
{
   gtest-prints-padding-of-parameter-rows
   Memcheck:Value8
   ...
   fun:*PrintBytesInObjectTo*
}
{
   gtest-prints-padding-of-parameter-rows-cond
   Memcheck:Cond
   ...
   fun:*PrintBytesInObjectTo*
}
SUPP

status=0
for t in wavio/tests/wavio_tests exprgen/tests/exprgen_tests shapegen/tests/shapegen_tests; do
    log="${build}/$(basename "${t}").valgrind.log"
    start=$(date +%s)
    if valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
        --errors-for-leak-kinds=definite,indirect --num-callers=30 \
        --suppressions="${supp}" --child-silent-after-fork=yes \
        --log-file="${log}" "${build}/${t}" --gtest_filter="${filter}" --gtest_brief=1 \
        >"${log}.out" 2>&1; then
        echo "$(basename "${t}"): clean ($(( $(date +%s) - start )) s)"
    else
        echo "$(basename "${t}"): FAILED ($(( $(date +%s) - start )) s), see ${log}" >&2
        tail -30 "${log}.out" >&2
        grep -A20 -m3 -E 'Invalid|uninitialised|definitely' "${log}" >&2 || true
        status=1
    fi
done
exit ${status}
