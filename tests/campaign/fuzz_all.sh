#!/usr/bin/env bash
# Runs every fuzz target for a given time on the instrumented fuzz build, each with its own
# corpus folder, and prints each target's executions and coverage.
#
#   tests/campaign/fuzz_all.sh [SECONDS] [BUILD_DIR] [CORPUS_DIR]
#
# SECONDS per target (default 600); BUILD_DIR the fuzz build (default build-fuzz/ in the
# checkout, the tree in which ./run.sh test compiles the targets; made with clang when
# missing); CORPUS_DIR (default fuzz-corpus/ in the checkout). ./run.sh test only compiles
# the targets; it does not run this. A crash stops that target and leaves its input as
# crash-* in the corpus folder; the script then exits 1.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
SECONDS_EACH=${1:-600}
BUILD=${2:-$ROOT/build-fuzz}
CORPUS=${3:-$ROOT/fuzz-corpus}
JOBS=${HALVERN_JOBS:-2}

if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHALVERN_FUZZ=ON -DHALVERN_GUI=OFF || exit 1
fi
TARGETS=$(sed -n 's/^halvern_fuzz(\(fuzz_[a-z_]*\) .*/\1/p' "$ROOT/fuzz/CMakeLists.txt")
# shellcheck disable=SC2086
cmake --build "$BUILD" -j"$JOBS" --target $TARGETS || exit 1

failed=0
printf '%-18s %12s %8s %8s\n' target executions cov ft
for t in $TARGETS; do
  mkdir -p "$CORPUS/$t"
  log="$CORPUS/$t.log"
  (cd "$CORPUS/$t" && "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -artifact_prefix="$CORPUS/$t/" . >"$log" 2>&1)
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-18s %12s %8s %8s' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}"
  if [ $rc -ne 0 ]; then
    printf '  FAILED (exit %d, see %s)' "$rc" "$log"
    failed=1
  fi
  printf '\n'
done
exit $failed
