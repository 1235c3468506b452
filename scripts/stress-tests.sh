#!/usr/bin/env bash
# Runs the whole ctest suite again and again to show that no test depends on how long a wait takes:
# ROUNDS rounds while a CPU burner keeps every core busy (ctest -j$(nproc)), then ROUNDS rounds unloaded
# with twice as many tests at once (ctest -j$((2*$(nproc)))). Builds nothing: run it on a built tree.
#   scripts/stress-tests.sh [BUILD_DIR] [ROUNDS]      (defaults: build/ or $DP_BUILD_DIR, 5)
# Prints one line per round and the tests that failed; non-zero when any round failed. CI does not run it.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${DP_BUILD_DIR:-$root/build}}"
rounds="${2:-5}"
cores="$(nproc)"
logs="$(mktemp -d "${TMPDIR:-/tmp}/dp-stress.XXXXXX")"

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "stress-tests: $build holds no built tests" >&2
  exit 2
fi

burners=()
stop_burners() {
  for pid in "${burners[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${burners[@]}"; do
    wait "$pid" 2>/dev/null
  done
  burners=()
}
trap stop_burners EXIT INT TERM

start_burners() {
  if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$cores" --quiet &
    burners+=("$!")
  else
    for _ in $(seq "$cores"); do
      yes >/dev/null &
      burners+=("$!")
    done
  fi
}

failed_rounds=0
run_round() {
  local name="$1" jobs="$2" log="$logs/$1.log"
  local start=$SECONDS
  if (cd "$build" && ctest -j "$jobs" --output-on-failure >"$log" 2>&1); then
    echo "$name (ctest -j$jobs): all passed in $((SECONDS - start)) s"
  else
    failed_rounds=$((failed_rounds + 1))
    echo "$name (ctest -j$jobs): FAILED in $((SECONDS - start)) s; log: $log"
    grep -E '^\s+[0-9]+ - ' "$log" | sed 's/^/    /'
  fi
}

echo "stress-tests: $rounds rounds loaded and $rounds unloaded on $cores cores; logs in $logs"
start_burners
for i in $(seq "$rounds"); do
  run_round "loaded-$i" "$cores"
done
stop_burners
for i in $(seq "$rounds"); do
  run_round "unloaded-$i" "$((2 * cores))"
done
if [ "$failed_rounds" -gt 0 ]; then
  echo "stress-tests: $failed_rounds of $((2 * rounds)) rounds failed"
  exit 1
fi
echo "stress-tests: all $((2 * rounds)) rounds passed"
