#!/bin/sh
# Builds the fuzz targets into build-fuzz and runs each for SECONDS seconds
# (default 60) from its seed corpus. Fails when a target finds a crash; the
# input is left as build-fuzz/fuzz/crash-* (keep it under
# tests/reliability/regressions/<target>/ once it is mended).
set -eu
SECONDS_EACH=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build-fuzz"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRUCKPAK_TESTS=OFF -DRUCKPAK_SANITIZE=ON -DRUCKPAK_FUZZ=ON >/dev/null
TARGETS="site_config host_parameters host_user area_data stored_message caller_file door_output door_input show_file"
for t in $TARGETS; do
  cmake --build "$BUILD" -j "$(nproc)" --target "fuzz_$t" >/dev/null
done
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
    echo "fuzz $t: ok, $runs inputs in ${SECONDS_EACH}s"
  else
    echo "fuzz $t: FAILED (see $BUILD/fuzz/$t.log)"
    failed="$failed $t"
  fi
done
if [ -n "$failed" ]; then
  echo "crashes in:$failed"
  exit 1
fi
