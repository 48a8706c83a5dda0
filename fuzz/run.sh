#!/bin/sh
# Builds the fuzz targets into build-fuzz and runs each for SECONDS seconds
# (default 60) from its seed corpus. Fails when a target finds a crash; the
# input is left as build-fuzz/fuzz/<target>-crash-* (keep it under
# tests/reliability/regressions/<target>/ once it is mended). Fails too when a
# target's coverage does not grow during its run; the edges covered after
# the seeds and at the end are printed for each.
set -eu
SECONDS_EACH=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-fuzz"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRUCKPAK_TESTS=OFF -DRUCKPAK_SANITIZE=ON -DRUCKPAK_FUZZ=ON >/dev/null
TARGETS="site_config host_parameters host_user area_data stored_message caller_file door_output door_input show_file reply_packet telnet stored_message_high character_set"
for t in $TARGETS; do
  cmake --build "$BUILD" -j "$(nproc)" --target "fuzz_$t" >/dev/null
done
# The edges covered at a libFuzzer status line (INITED: after the seeds,
# DONE: at the end); 0 when the line has no figure.
coverage() {
  line=$(grep -E "^#[0-9]+[[:space:]]+$1 " "$2" | tail -n 1)
  figure=$(printf '%s\n' "$line" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  echo "${figure:-0}"
}
failed=""
cd "$BUILD/fuzz"
for t in $TARGETS; do
  work="$BUILD/fuzz/work-$t"
  rm -rf "$work"
  mkdir -p "$work"
  # The run's own corpus grows in work-$t; the committed seeds stay as they are.
  if ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "./fuzz_$t" -max_total_time="$SECONDS_EACH" \
      -max_len=4096 -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$BUILD/fuzz/$t-" -print_final_stats=1 \
      "$work" "$ROOT/fuzz/corpus/$t" </dev/null >"$BUILD/fuzz/$t.log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/fuzz/$t.log" | grep -o '[0-9]*$' || echo '?')
    # A target whose coverage does not grow past its seeds is blind: the
    # fuzzer cannot see what the reader does with the inputs it makes.
    initial=$(coverage INITED "$BUILD/fuzz/$t.log")
    final=$(coverage DONE "$BUILD/fuzz/$t.log")
    if [ "$final" -gt "$initial" ]; then
      echo "fuzz $t: ok, $runs inputs in ${SECONDS_EACH}s, coverage $initial -> $final edges"
    else
      echo "fuzz $t: BLIND, coverage stayed at $initial -> $final edges in ${SECONDS_EACH}s (see $BUILD/fuzz/$t.log)"
      failed="$failed $t"
    fi
  else
    echo "fuzz $t: FAILED (see $BUILD/fuzz/$t.log)"
    failed="$failed $t"
  fi
done
if [ -n "$failed" ]; then
  echo "failed:$failed"
  exit 1
fi
