#!/usr/bin/env bash
# Records per second of the log file target (through tarvo::Logger, every line under the
# file's cross-process lock) next to spdlog's basic file sink flushed after every line: one
# process with 1, 4 and 16 threads, and 4 processes with 1 and 4 threads each. Not part of
# ./dev test.
#   ZOV_BENCH_BUILD_DIR  build folder (default build-bench)
#   ZOV_BENCH_RECORDS    records per run (default 100000)
#   ZOV_BENCH_ROUNDS     alternating runs of each logger per case (default 5)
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
cmake --build "$build" -j "${ZOV_JOBS:-$(nproc)}" --target log_bench >/dev/null
"$build/bench/log_bench" "${ZOV_BENCH_RECORDS:-100000}" "${ZOV_BENCH_ROUNDS:-5}"
