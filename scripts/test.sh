#!/usr/bin/env bash
# Installs what is missing, checks the include order of the folders (scripts/check-layering.py), builds
# (without the benchmarks), checks the symbols the engine's modules use of each other, and runs every test
# through ctest; then builds the thread-sensitive tests listed in tests/tsan_targets.txt with
# ThreadSanitizer and runs them (DP_SKIP_TSAN=1 skips that). Non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DP_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
python3 "$root/scripts/check-layering.py"
"$root/scripts/build.sh" -DDP_BUILD_BENCH=OFF
python3 "$root/scripts/check-layering.py" --objects "$build"
# Google's sign-in redirect listens on the fixed port 53682: keep the kernel from handing that port to the
# tests' other loopback connections as a client port (needs root; skipped where /proc/sys is read-only).
reserved=/proc/sys/net/ipv4/ip_local_reserved_ports
if [ -w "$reserved" ] && ! grep -qw 53682 "$reserved"; then
  current="$(cat "$reserved")"
  echo "${current:+$current,}53682" >"$reserved" 2>/dev/null || true
fi
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")

if [ "${DP_SKIP_TSAN:-0}" != "1" ] && [ -s "$root/tests/tsan_targets.txt" ]; then
  tsan="${DP_TSAN_BUILD_DIR:-$root/build-tsan}"
  mapfile -t targets < <(grep -v '^\s*#' "$root/tests/tsan_targets.txt" | grep -v '^\s*$')
  # Line tables (-g1) are all ThreadSanitizer's reports need, and a third cheaper to compile than -g. Each
  # listed test file is built as a program of its own, so the step compiles only those files.
  cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDP_SANITIZE=thread \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DDP_BUILD_BENCH=OFF -DDP_MERGED_TESTS=OFF >/dev/null
  ninja -C "$tsan" -j "${DP_JOBS:-$(nproc)}" "${targets[@]}"
  regex="^($(IFS='|'; echo "${targets[*]}"))\$"
  (cd "$tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
     ctest --output-on-failure -j "$(nproc)" -R "$regex")
fi
