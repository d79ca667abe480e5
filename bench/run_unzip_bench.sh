#!/usr/bin/env bash
# Extracts one generated archive (about 200 MiB in 2,000 files) with UnzipHandler, `unzip -q` and
# `bsdtar -xf`, several times each, and prints the median wall time and the peak memory of each
# next to UnzipHandler's. Not part of ./dev test.
#   ZOV_BENCH_BUILD_DIR  build folder (default build-bench)
#   ZOV_BENCH_WORK_DIR   where the archive and the extracted trees go (default a new temp folder)
#   ZOV_BENCH_RUNS       runs per tool (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${ZOV_BENCH_BUILD_DIR:-$root/build-bench}"
runs="${ZOV_BENCH_RUNS:-3}"
work="${ZOV_BENCH_WORK_DIR:-}"
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

for tool in unzip bsdtar; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_unzip_bench: $tool is missing (Debian packages: unzip libarchive-tools)" >&2
    exit 1
  fi
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOV_SANITIZE=OFF \
  -DZOV_BUILD_TESTS=OFF -DZOV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target unzip_bench >/dev/null
bench="$build/bench/unzip_bench"
archive="$work/bench.zip"

summary=$("$bench" generate "$archive")
echo "Archive: $summary, $(( $(stat -c %s "$archive") / 1048576 )) MiB packed"
expected=$(unzip -Z1 "$archive" | wc -l)

# Prints "<median seconds> <peak KiB>" for one tool over all runs.
measure() {
  local times=() peak=0 dest="$work/out"
  for _ in $(seq "$runs"); do
    rm -rf "$dest" && mkdir -p "$dest"
    local line
    case "$1" in
      UnzipHandler) line=$("$bench" measure -- "$bench" extract "$archive" "$dest") ;;
      unzip) line=$("$bench" measure -- unzip -q "$archive" -d "$dest") ;;
      bsdtar) line=$("$bench" measure -- bsdtar -xf "$archive" -C "$dest") ;;
    esac
    read -r seconds kib status <<<"$line"
    local count
    count=$(find "$dest" -type f | wc -l)
    if [ "$status" -ne 0 ] || [ "$count" -ne "$expected" ]; then
      echo "run_unzip_bench: $1 failed (exit $status, $count of $expected files)" >&2
      exit 1
    fi
    times+=("$seconds")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  rm -rf "$dest"
  echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p") $peak"
}

read -r ownTime ownPeak <<<"$(measure UnzipHandler)"
printf '\n%-14s %10s %12s %18s %18s\n' \
  tool "wall s" "peak MiB" "UnzipHandler time" "UnzipHandler mem"
for tool in UnzipHandler unzip bsdtar; do
  if [ "$tool" = UnzipHandler ]; then
    seconds=$ownTime kib=$ownPeak
  else
    read -r seconds kib <<<"$(measure "$tool")"
  fi
  label=$tool
  [ "$tool" = unzip ] && label="unzip -q"
  [ "$tool" = bsdtar ] && label="bsdtar -xf"
  awk -v l="$label" -v s="$seconds" -v k="$kib" -v os="$ownTime" -v ok="$ownPeak" \
    'BEGIN { printf "%-14s %10.2f %12.1f %17.2fx %17.2fx\n", l, s, k / 1024, os / s, ok / k }'
done
echo "(median of $runs runs; the last two columns are UnzipHandler's value divided by the tool's)"
