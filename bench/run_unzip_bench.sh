#!/usr/bin/env bash
# Extracts generated archives of several shapes with UnzipHandler and with `unzip -q`,
# `bsdtar -xf` and `7zz x`, and prints for each tool the median of UnzipHandler's time divided
# by the tool's, over paired runs whose order alternates (after a warm-up run of each), with
# UnzipHandler's peak memory. Not part of ./dev test.
#   ZOV_BENCH_BUILD_DIR  build folder (default build-bench)
#   ZOV_BENCH_WORK_DIR   where the archives and the extracted trees go (default a new temp folder)
#   ZOV_BENCH_SHAPES     shapes to run (default "files tiny stored deflated lzma2")
#   ZOV_BENCH_RUNS       pairs per tool for the small shapes (default 3)
#   ZOV_BENCH_BIG_RUNS   pairs per tool for the 1 GiB shapes (default 1)
# Needs the Debian packages unzip, libarchive-tools and 7zip; they are installed when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${ZOV_BENCH_BUILD_DIR:-$root/build-bench}"
shapes="${ZOV_BENCH_SHAPES:-files tiny stored deflated lzma2}"
runs="${ZOV_BENCH_RUNS:-3}"
bigRuns="${ZOV_BENCH_BIG_RUNS:-1}"
work="${ZOV_BENCH_WORK_DIR:-}"
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

missing=()
command -v unzip >/dev/null || missing+=(unzip)
command -v bsdtar >/dev/null || missing+=(libarchive-tools)
command -v 7zz >/dev/null || missing+=(7zip)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "run_unzip_bench: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOV_SANITIZE=OFF \
  -DZOV_BUILD_TESTS=OFF -DZOV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target unzip_bench >/dev/null
bench="$build/bench/unzip_bench"
dest="$work/out"

# Runs one tool on the archive; prints "<seconds> <peak KiB>" after checking what it wrote.
run() {
  local tool=$1 archive=$2 expected=$3 line
  rm -rf "$dest" && mkdir -p "$dest"
  # Let the file system finish freeing the last tree before the clock starts.
  sync && sleep 0.5
  case "$tool" in
    ours) line=$("$bench" measure -- "$bench" extract "$archive" "$dest" $lzma2Flag) ;;
    unzip) line=$("$bench" measure -- unzip -q "$archive" -d "$dest") ;;
    bsdtar) line=$("$bench" measure -- bsdtar -xf "$archive" -C "$dest") ;;
    7zz) line=$("$bench" measure -- 7zz x -y -bso0 -bsp0 "-o$dest" "$archive") ;;
  esac
  read -r seconds kib status <<<"$line"
  local count
  count=$(find "$dest" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$count" -ne "$expected" ]; then
    echo "run_unzip_bench: $tool failed on $archive (exit $status, $count of $expected files)" >&2
    exit 1
  fi
  echo "$seconds $kib"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-9s %9s %9s  %-22s %-22s %-22s\n' shape "ours s" "peak MiB" "unzip -q (ratio)" \
  "bsdtar -xf (ratio)" "7zz x (ratio)"
for shape in $shapes; do
  archive="$work/$shape.zip"
  "$bench" generate "$shape" "$archive"
  expected=$(unzip -Z1 "$archive" | grep -vc '/$')
  pairs=$runs tools="unzip bsdtar 7zz" lzma2Flag=""
  case "$shape" in
    stored | deflated) pairs=$bigRuns ;;
    # Only UnzipHandler decodes these entries; its memory is the figure that counts.
    lzma2) tools="" lzma2Flag="--lzma2" ;;
  esac
  run ours "$archive" "$expected" >/dev/null
  for tool in $tools; do
    [ "$pairs" -gt 1 ] && run "$tool" "$archive" "$expected" >/dev/null
  done
  ownTimes=() peak=0 cells=()
  for tool in $tools; do
    ratios=() toolTimes=()
    for pair in $(seq "$pairs"); do
      if [ $((pair % 2)) -eq 1 ]; then
        read -r ownTime kib <<<"$(run ours "$archive" "$expected")"
        read -r toolTime _ <<<"$(run "$tool" "$archive" "$expected")"
      else
        read -r toolTime _ <<<"$(run "$tool" "$archive" "$expected")"
        read -r ownTime kib <<<"$(run ours "$archive" "$expected")"
      fi
      ownTimes+=("$ownTime") toolTimes+=("$toolTime")
      ratios+=("$(awk -v a="$ownTime" -v b="$toolTime" 'BEGIN { printf "%.3f", a / b }')")
      [ "$kib" -gt "$peak" ] && peak=$kib
    done
    cells+=("$(printf '%.2f s (%.2fx)' "$(printf '%s\n' "${toolTimes[@]}" | median)" \
      "$(printf '%s\n' "${ratios[@]}" | median)")")
  done
  if [ -z "$tools" ]; then
    read -r ownTime peak <<<"$(run ours "$archive" "$expected")"
    ownTimes+=("$ownTime") cells=(- - -)
  fi
  printf '%-9s %9.2f %9.1f  %-22s %-22s %-22s\n' "$shape" \
    "$(printf '%s\n' "${ownTimes[@]}" | median)" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
    "${cells[@]}"
  rm -rf "$dest" "$archive"
done
echo "(ratio: median over the pairs of UnzipHandler's time divided by the tool's; ours s: median"
echo " of UnzipHandler's runs; files: 2,000 files, 200 MiB; tiny: 20,000 files of 100 bytes;"
echo " stored, deflated: one 1 GiB entry; lzma2: one 256 MiB LZMA2 entry, 8 MiB dictionary)"
"$bench" appledouble 65535
