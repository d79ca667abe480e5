#!/usr/bin/env bash
# The download engine against `aria2c -x N -s N -k 2M` and `curl` on a loopback nginx (started and
# stopped here on a free port): (a) with a per-connection rate limit and N in 1, 4, 8, 12, and
# (b) unlimited. Prints throughput ratios, CPU seconds per GiB and peak RSS of each, measured in
# the same run. Every download is checked by MD5. Not part of ./dev test.
#   ZOV_BENCH_LIMITED_MIB  size of the rate-limited file (default 128)
#   ZOV_BENCH_FREE_MIB     size of the unlimited file (default 1024)
#   ZOV_BENCH_RATE         nginx limit_rate per connection (default 8m)
#   ZOV_BENCH_COUNTS       connection counts of (a) (default "1 4 8 12")
#   ZOV_BENCH_ROUNDS       rounds of (b) (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source "$root/bench/download_bench_nginx.sh"
limited_mib="${ZOV_BENCH_LIMITED_MIB:-128}"
free_mib="${ZOV_BENCH_FREE_MIB:-1024}"
rate="${ZOV_BENCH_RATE:-8m}"
counts="${ZOV_BENCH_COUNTS:-1 4 8 12}"
rounds="${ZOV_BENCH_ROUNDS:-3}"

bench_install_missing nginx aria2 curl
bench_build "$root"
work=$(mktemp -d)
trap 'bench_stop_nginx "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/out"
head -c $(( limited_mib << 20 )) /dev/urandom >"$work/www/limited.bin"
head -c $(( free_mib << 20 )) /dev/urandom >"$work/www/free.bin"
bench_start_nginx "$work" "$rate"
base="http://127.0.0.1:$port"

# Prints "<wall s> <cpu s> <peak KiB>" for one download; $1 tool, $2 connections, $3 file, $4 path.
run() {
  local tool=$1 n=$2 file=$3 path=$4 line
  rm -rf "$work/out" && mkdir -p "$work/out"
  # Every run starts without the previous run's bytes still waiting for the disk.
  sync
  case "$tool" in
    engine) line=$("$dle_bench" measure -- "$dle_bench" get "$base/$path/$file" "$work/out" "$n") ;;
    aria2c) line=$("$dle_bench" measure -- aria2c -q -x "$n" -s "$n" -k 2M --allow-overwrite=true \
                   -d "$work/out" -o "$file" "$base/$path/$file") ;;
    curl) line=$("$dle_bench" measure -- curl -s -o "$work/out/$file" "$base/$path/$file") ;;
  esac
  read -r wall cpu kib status <<<"$line"
  if [ "$status" -ne 0 ] || ! cmp -s "$work/out/$file" "$work/www/$file"; then
    echo "run_download_bench: $tool with $n connections failed (exit $status)" >&2
    exit 1
  fi
  echo "$wall $cpu $kib"
}

mib_per_s() { awk -v mib="$1" -v s="$2" 'BEGIN { printf "%.1f", mib / s }'; }
cpu_per_gib() { awk -v mib="$1" -v s="$2" 'BEGIN { printf "%.2f", s * 1024 / mib }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

echo "(a) $limited_mib MiB, nginx limit_rate $rate per connection"
printf '%-4s %-22s %-22s %-6s\n' N "engine MiB/s (MiB RSS)" "aria2c MiB/s (MiB RSS)" ratio
for n in $counts; do
  read -r ew ec ek <<<"$(run engine "$n" limited.bin limited)"
  read -r aw ac ak <<<"$(run aria2c "$n" limited.bin limited)"
  printf '%-4s %-22s %-22s %-6s\n' "$n" "$(mib_per_s "$limited_mib" "$ew") ($(( ek / 1024 )))" \
    "$(mib_per_s "$limited_mib" "$aw") ($(( ak / 1024 )))" "$(ratio "$ew" "$aw")x"
done

echo "(b) $free_mib MiB, unlimited, median of $rounds alternating rounds"
declare -A walls cpus rss
for _ in $(seq "$rounds"); do
  for tool in engine aria2c curl; do
    n=12
    [ "$tool" = curl ] && n=1
    read -r w c k <<<"$(run "$tool" "$n" free.bin free)"
    walls[$tool]+="$w "
    cpus[$tool]+="$c "
    [ "$k" -gt "${rss[$tool]:-0}" ] && rss[$tool]=$k
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n "$(( (rounds + 1) / 2 ))p"; }
printf '%-16s %-8s %-10s %-8s\n' tool MiB/s "CPU s/GiB" "MiB RSS"
for tool in engine aria2c curl; do
  label=$tool
  [ "$tool" = curl ] || label="$tool (12)"
  printf '%-16s %-8s %-10s %-8s\n' "$label" "$(mib_per_s "$free_mib" "$(median "${walls[$tool]}")")" \
    "$(cpu_per_gib "$free_mib" "$(median "${cpus[$tool]}")")" $(( ${rss[$tool]} / 1024 ))
done
echo "engine/curl throughput: $(ratio "$(median "${walls[engine]}")" "$(median "${walls[curl]}")")x"
