#!/usr/bin/env bash
# Records per second of the log file target (through tarvo::Logger, every record under the
# file's cross-process lock) for one thread and for four, next to spdlog's basic file sink
# writing lines of the same shape. Not part of ./dev test.
#   ZOV_BENCH_BUILD_DIR  build folder (default build-bench)
#   ZOV_BENCH_RECORDS    records per thread and run (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${ZOV_BENCH_BUILD_DIR:-$root/build-bench}"

if ! dpkg-query -W -f='${Status}' libspdlog-dev 2>/dev/null | grep -q "install ok installed"; then
  echo "run_log_bench: libspdlog-dev is missing (./dev test installs it)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOV_SANITIZE=OFF \
  -DZOV_BUILD_TESTS=OFF -DZOV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target log_bench >/dev/null
"$build/bench/log_bench" "${ZOV_BENCH_RECORDS:-100000}"
