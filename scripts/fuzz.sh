#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# a given time, one after the other on one core.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 300); TARGET names like scene or instruction
# (default all: instruction scene catalogue registry pointfile textrules
# controller). Each target starts from its seeds in fuzz/corpus/<target>/ and
# keeps what it finds in build-fuzz/corpus/<target>/; a crash leaves its input
# in build-fuzz/crashes/ and the script ends with status 1. The last line of
# each run (executions, coverage) goes to build-fuzz/fuzz-summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-300}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(instruction scene catalogue registry pointfile textrules controller)
fi

build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRACERA_FUZZ=ON -DTRACERA_TESTS=OFF -DTRACERA_BENCH=OFF
fi
cmake --build "$build" -j2 --target $(printf '%s_fuzz ' "${targets[@]}")

mkdir -p "$build/crashes"
status=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  echo "== $t: $seconds s"
  log="$build/fuzz-$t.log"
  if QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
      "$build/fuzz/${t}_fuzz" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$t-" >"$log" 2>&1; then
    result=ok
  else
    result=CRASH
    status=1
  fi
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  echo "$t: $result, ${runs:-?} executions in $seconds s" | tee -a "$build/fuzz-summary.txt"
done
exit $status
