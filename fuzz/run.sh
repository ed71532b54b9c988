#!/usr/bin/env bash
# The fuzz targets. NAME is a target without its "fuzz_" (fits_reader, message_assembler,
# settings, night_log, indi_handlers, alpaca_request); its seeds are in fuzz/corpus-NAME and its
# finds in fuzz/regressions-NAME, except the reader's, which are fuzz/corpus and fuzz/regressions.
#   fuzz/run.sh [SECONDS [NAME]]   builds the targets with clang-14 (in build-fuzz, or
#                                  $TESSALY_FUZZ_BUILD) and fuzzes NAME (default fits_reader) for
#                                  SECONDS (default 600) from its corpus; finds go to fuzz/finds/,
#                                  new inputs worth keeping to the build's corpus-NAME.
#   fuzz/run.sh --replay FUZZER [NAME]
#                                  the suite's test: every corpus and regression file once, then
#                                  a fixed number of runs with a fixed seed, so the result never
#                                  depends on chance. Without NAME, the reader's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Inputs for which the reading does not stop within 25 s, or holds 2.5 GB, count as finds. An
# allocation of more than 1 GiB fails as it does in the reader program under its limit (CFITSIO
# asks for what a header says and copes with a refusal).
limits=(-timeout=25 -rss_limit_mb=2560)
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=1024}
# The reading's own leaks count; CFITSIO's do not (it keeps buffers for the next file).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}

# The target's seed and find folders.
folders() {
    if [ "$1" = fits_reader ]; then
        corpus=$here/corpus regressions=$here/regressions runs=2000
    else
        # The parsers are quick and their suite tests stay short; the INDI driver's handlers
        # connect to the simulated camera, some 40 inputs a second, and the Alpaca device's
        # requests too (and a take may run for a tenth of a second).
        corpus=$here/corpus-$1 regressions=$here/regressions-$1 runs=500
        [ "$1" != indi_handlers ] || runs=100
        [ "$1" != alpaca_request ] || runs=10
    fi
}

if [ "${1:-}" = --replay ]; then
    fuzzer=$2
    folders "${3:-fits_reader}"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mapfile -t inputs < <(find "$corpus" "$regressions" -type f ! -name '*.md' ! -name .gitkeep | sort)
    "$fuzzer" "${limits[@]}" "${inputs[@]}"
    # Mutations of the corpus: new inputs go to the scratch folder first in the list.
    "$fuzzer" "${limits[@]}" -runs="$runs" -seed=1 "$work" "$corpus"
    exit 0
fi

seconds=${1:-600}
name=${2:-fits_reader}
folders "$name"
root=$(cd "$here/.." && pwd)
build=${TESSALY_FUZZ_BUILD:-$root/build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${TESSALY_FUZZ_JOBS:-1}" >/dev/null
# The reader's grown corpus keeps its old place.
grown=$build/corpus
[ "$name" = fits_reader ] || grown=$build/corpus-$name
mkdir -p "$grown" "$here/finds"
prefix=$here/finds/
[ "$name" = fits_reader ] || prefix=$here/finds/$name-
# Fork mode keeps going after a find, so one run can collect several; each find is kept in
# fuzz/finds/ until it is made a regression file (fuzz/README.md).
"$build/fuzz_$name" "${limits[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -max_total_time="$seconds" -artifact_prefix="$prefix" \
    -print_final_stats=1 "$grown" "$corpus"
