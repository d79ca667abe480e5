#!/usr/bin/env bash
# How long the installer takes to show its first page: from the exec of Install in its UI role
# to the first screen the page paints in the window (the page logs "First screen painted: NAME
# at MS" once two animation frames have passed). Under a private Xvfb and session bus, the
# installer, its web processes, the X server and the bus pinned to two cores with taskset. One
# warm-up run, then the median of ZOV_BENCH_ROUNDS runs, each from a fresh copy of the bundle
# with its own system root and home. Runs as root (as CI does) or as any user. Not part of
# ./dev test.
#   ZOV_BENCH_BUILD_DIR  build folder (default build-bench, a Release build)
#   ZOV_BENCH_ROUNDS     measured runs (default 10)
#   ZOV_BENCH_CORES      the two cores, as taskset takes them (default 0,1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${ZOV_BENCH_BUILD_DIR:-$root/build-bench}"
rounds="${ZOV_BENCH_ROUNDS:-10}"
cores="${ZOV_BENCH_CORES:-0,1}"
# Far beyond any start on a busy machine; a run that takes longer is reported as failed.
paint_limit_s=60

# shellcheck source=../tests/e2e/demo_lib.sh
source "$root/tests/e2e/demo_lib.sh"

for tool in Xvfb dbus-daemon taskset; do
  command -v "$tool" >/dev/null || { echo "run_ui_start_bench: $tool is missing" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOV_SANITIZE=OFF \
  -DZOV_BUILD_TESTS=OFF -DZOV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${ZOV_JOBS:-$(nproc)}" --target Install >/dev/null

work=$(mktemp -d)
xvfb_pid=""
bus_pid=""
run_dir=""
finish() {
  [ -n "$run_dir" ] && demo_cleanup "$run_dir"
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

# A display of its own, on the same two cores.
taskset -c "$cores" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
  3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "run_ui_start_bench: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "run_ui_start_bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

# A session bus of its own, as every desktop session has: without one the toolkit would run
# dbus-launch during the start to look for it, a cost no user's start has.
bus=$(taskset -c "$cores" dbus-daemon --session --fork --print-address=1 --print-pid=1) ||
  { echo "run_ui_start_bench: the session bus did not start" >&2; exit 1; }
bus_pid=$(sed -n 2p <<<"$bus")
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
export DBUS_SESSION_BUS_ADDRESS

# run_once N: milliseconds from the exec of Install to its first painted screen, and the
# screen's name, on one line; nothing when no screen was painted in time.
run_once() {
  run_dir="$work/run-$1"
  mkdir -p "$run_dir/root" "$run_dir/home"
  cp -r "$build/Install.app" "$run_dir/"
  local settings="$run_dir/Install.app/Contents/Resources/platform-settings.conf"
  # The build's tool paths stay; the folders are the run's own.
  grep -vE '^(systemRoot|userHome|lockKeyPath|otherInstallerPipeFolder) ' \
    "$build/Install.app/Contents/Resources/platform-settings.conf" > "$settings"
  cat >> "$settings" <<EOF
systemRoot = $run_dir/root
userHome = $run_dir/home
lockKeyPath = $run_dir
otherInstallerPipeFolder = $run_dir
EOF
  local log="$run_dir/home/Library/Logs/Orvane/ZOV/NEV.log"
  # The time is taken by the shell that then becomes the installer.
  taskset -c "$cores" bash -c 'date +%s%3N > "$0"; exec "$@"' "$run_dir/exec-ms" \
    "$run_dir/Install.app/Contents/MacOS/Install" >"$run_dir/output" 2>&1 &
  local pid=$! line="" waited=0
  until line=$(grep -a -m1 "First screen painted: " "$log" 2>/dev/null); do
    if ! kill -0 "$pid" 2>/dev/null || [ $((waited += 1)) -gt $((paint_limit_s * 20)) ]; then
      break
    fi
    sleep 0.05
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -n "$line" ]; then
    local painted screen
    painted=$(sed -nE 's/.*First screen painted: [^ ]+ at ([0-9]+).*/\1/p' <<<"$line")
    screen=$(sed -nE 's/.*First screen painted: ([^ ]+) at .*/\1/p' <<<"$line")
    echo "$((painted - $(cat "$run_dir/exec-ms"))) $screen"
  else
    echo "run_ui_start_bench: run $1 painted no screen; its output:" >&2
    tail -n 20 "$run_dir/output" >&2
  fi
  demo_cleanup "$run_dir"
  run_dir=""
}

echo "run_ui_start_bench: warm-up"
run_once 0 >/dev/null
times=()
for n in $(seq "$rounds"); do
  result=$(run_once "$n")
  [ -n "$result" ] || exit 1
  echo "run $n: ${result% *} ms (screen ${result#* })"
  times+=("${result% *}")
done
median=$(printf '%s\n' "${times[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "run_ui_start_bench: first screen painted after a median of $median ms" \
  "($rounds runs on cores $cores; goal under 1000 ms)"
