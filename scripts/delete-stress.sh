#!/usr/bin/env bash
# Long delete loops that ctest does not run, on runner-made results, through the exported delete
# services (build/tools/delete_tool), with a private trash (HOME and XDG_DATA_HOME in the work folder):
#   1. two processes started together with opposite choices over 500 groups of two copies, 10 times per
#      policy (trash, permanent, move): no group may lose both copies;
#   2. per policy, a 5,000-file delete killed with SIGKILL 40 times at spread-out points (the run, restarted
#      after each kill, kills itself a random 0-0.3 ms after its next 1/45 of the files), each kill followed
#      by the repair (what a result window runs when it opens the session) and a check that every item is
#      listed exactly when its file is in its place; then the rest is deleted, which must not fail.
# Prints a summary and exits 1 when any check failed. Sizes: DP_STRESS_GROUPS, DP_STRESS_ROUNDS,
# DP_STRESS_KILL_FILES, DP_STRESS_KILLS; work folder: DP_STRESS_DIR (default: a new temporary folder).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DP_BUILD_DIR:-$root/build}"
runner="$build/tools/deruravad_cli"
tool="$build/tools/delete_tool"
for program in "$runner" "$tool"; do
  [ -x "$program" ] || { echo "delete-stress: $program is not built" >&2; exit 2; }
done
pairs="${DP_STRESS_GROUPS:-500}"
rounds="${DP_STRESS_ROUNDS:-10}"
kill_files="${DP_STRESS_KILL_FILES:-5000}"
kills="${DP_STRESS_KILLS:-40}"
work="${DP_STRESS_DIR:-$(mktemp -d /tmp/dp-delete-stress.XXXXXX)}"
mkdir -p "$work/home/.local/share"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
failures=0

# A folder of N groups, "one/fNNNNN" and "two/fNNNNN" with the same 1 KiB of random bytes, scanned by the
# runner into tree/result.db; kept as a template that `restore` copies back (times kept).
make_result() {
  local n="$1"
  rm -rf "$work/tree" "$work/template.$n"
  python3 - "$work/tree" "$n" <<'EOF'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for side in ("one", "two"):
    os.makedirs(os.path.join(root, side), exist_ok=True)
for i in range(n):
    data = os.urandom(1024)
    for side in ("one", "two"):
        with open(os.path.join(root, side, "f%05d" % i), "wb") as f:
            f.write(data)
EOF
  "$runner" --mode duplicate --root "$work/tree" --db "$work/tree/result.db" --report "$work/report.html" \
    --log-dir "$work/logs" > "$work/scan.log" 2>&1
  cp -a "$work/tree" "$work/template.$n"
}
restore() {
  rm -rf "$work/tree" "$work/moved" "$XDG_DATA_HOME/Trash"
  cp -a "$work/template.$1" "$work/tree"
}
check() {
  local line
  line="$("$tool" check --db "$work/tree/result.db" 2>>"$work/check-errors.log")" || failures=$((failures + 1))
  echo "$line"
}
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" "$2" | tail -1; }

echo "== two processes with opposite choices: $pairs groups, $rounds rounds per policy"
make_result "$pairs"
for policy in trash permanent move; do
  busy=0; both_ran=0; lost=0; disagree=0
  for round in $(seq "$rounds"); do
    restore "$pairs"
    rm -f "$work/start"
    for side in one two; do
      "$tool" delete --db "$work/tree/result.db" --side "/$side/" --policy "$policy" --dest "$work/moved" \
        --start-file "$work/start" > "$work/run.$side" 2>&1 &
    done
    until grep -q '^ready' "$work/run.one" 2>/dev/null && grep -q '^ready' "$work/run.two" 2>/dev/null; do
      sleep 0.01
    done
    touch "$work/start"
    wait
    runs=0
    for side in one two; do
      if grep -q 'code=6 ' "$work/run.$side"; then busy=$((busy + 1)); else runs=$((runs + 1)); fi
    done
    [ "$runs" -eq 2 ] && both_ran=$((both_ran + 1))
    line="$(check)"
    lost=$((lost + $(echo "$line" | sed -n 's/.*groups_without_copy=\([0-9]*\).*/\1/p')))
    disagree=$((disagree + $(echo "$line" | sed -n 's/.*disagree=\([0-9]*\).*/\1/p')))
  done
  echo "$policy: rounds=$rounds second-run-busy=$busy both-ran=$both_ran groups-without-copy=$lost items-disagreeing=$disagree"
done

echo "== $kills SIGKILLs at spread-out points of a $kill_files-file delete, repair and check after each"
make_result "$kill_files"
step=$((kill_files / (kills + kills / 8 + 1)))
for policy in trash permanent move; do
  restore "$kill_files"
  killed=0; disagree=0; lost=0; processed=0; in_flight=0
  for k in $(seq "$kills"); do
    # The run kills itself a random 0-2 ms after its step-th item: wherever it then is, removal or journal.
    status=0
    { "$tool" delete --db "$work/tree/result.db" --side /two/ --policy "$policy" --dest "$work/moved" \
        --kill-after "$step" > "$work/run.kill" 2>&1; } 2>/dev/null || status=$?
    [ "$status" -eq 137 ] && killed=$((killed + 1))
    processed=$((processed + $(grep -c '^item' "$work/run.kill" || true)))
    # Before the repair: files gone whose journal item the killed run never wrote (the in-flight file).
    before="$("$tool" check --db "$work/tree/result.db" 2>/dev/null || true)"
    in_flight=$((in_flight + $(echo "$before" | sed -n 's/.*pending_but_gone=\([0-9]*\).*/\1/p')))
    "$tool" repair --db "$work/tree/result.db" > /dev/null || failures=$((failures + 1))
    line="$(check)"
    lost=$((lost + $(echo "$line" | sed -n 's/.*groups_without_copy=\([0-9]*\).*/\1/p')))
    disagree=$((disagree + $(echo "$line" | sed -n 's/.*disagree=\([0-9]*\).*/\1/p')))
  done
  "$tool" delete --db "$work/tree/result.db" --side /two/ --policy "$policy" --dest "$work/moved" > "$work/run.final" 2>&1
  final_failed="$(field failed "$work/run.final")"
  [ "${final_failed:-1}" = 0 ] || failures=$((failures + 1))
  line="$(check)"
  left=$(find "$work/tree/two" -type f | wc -l)
  [ "$left" -eq 0 ] || failures=$((failures + 1))
  echo "$policy: kills=$killed (items reported before the kills: $processed)" \
    "kills-with-a-file-gone-but-unjournalled=$in_flight items-disagreeing-after-repairs=$disagree groups-without-copy=$lost" \
    "final: deleted=$(field deleted "$work/run.final") failed=$final_failed, $line, selected-left-on-disk=$left"
done

echo "failed checks: $failures (work folder: $work)"
[ "$failures" -eq 0 ]
