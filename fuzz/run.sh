#!/usr/bin/env bash
# The reader's fuzz target.
#   fuzz/run.sh [SECONDS]          builds it with clang-14 (in build-fuzz) and fuzzes for SECONDS
#                                  (default 600) from the corpus; finds go to fuzz/finds/, new
#                                  inputs worth keeping to build-fuzz/corpus.
#   fuzz/run.sh --replay FUZZER    the suite's test: every corpus and regression file once, then
#                                  a fixed number of runs with a fixed seed, so the result never
#                                  depends on chance.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Inputs for which the reading does not stop within 25 s, or holds 2.5 GB, count as finds. An
# allocation of more than 1 GiB fails as it does in the reader program under its limit (CFITSIO
# asks for what a header says and copes with a refusal).
limits=(-timeout=25 -rss_limit_mb=2560)
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=1024}
# The reading's own leaks count; CFITSIO's do not (it keeps buffers for the next file).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}

if [ "${1:-}" = --replay ]; then
    fuzzer=$2
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mapfile -t inputs < <(find "$here/corpus" "$here/regressions" -type f ! -name '*.md' | sort)
    "$fuzzer" "${limits[@]}" "${inputs[@]}"
    # Mutations of the corpus: new inputs go to the scratch folder first in the list.
    "$fuzzer" "${limits[@]}" -runs=2000 -seed=1 "$work" "$here/corpus"
    exit 0
fi

seconds=${1:-600}
root=$(cd "$here/.." && pwd)
build=$root/build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${TESSALY_FUZZ_JOBS:-1}" >/dev/null
mkdir -p "$build/corpus" "$here/finds"
# Fork mode keeps going after a find, so one run can collect several; each find is kept in
# fuzz/finds/ until it is made a regression file (fuzz/README.md).
"$build/fuzz_fits_reader" "${limits[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -max_total_time="$seconds" -artifact_prefix="$here/finds/" \
    -print_final_stats=1 "$build/corpus" "$here/corpus"
