#!/usr/bin/env bash
# The download engine against `aria2c -x N -s N -k 2M` and `curl` on a loopback nginx (started and
# stopped here on a free port): (a) with a per-connection rate limit and N in 1, 4, 8, 12, and
# (b) unlimited. Prints throughput ratios, CPU seconds per GiB and peak RSS of each, measured in
# the same run. Every download is checked by MD5. Not part of ./dev test.
#   ZOV_BENCH_LIMITED_MIB  size of the rate-limited file (default 128)
#   ZOV_BENCH_FREE_MIB     size of the unlimited file (default 1024)
#   ZOV_BENCH_RATE         nginx limit_rate per connection (default 8m)
#   ZOV_BENCH_COUNTS       connection counts of (a) (default "1 4 8 12")
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source "$root/bench/download_bench_nginx.sh"
limited_mib="${ZOV_BENCH_LIMITED_MIB:-128}"
free_mib="${ZOV_BENCH_FREE_MIB:-1024}"
rate="${ZOV_BENCH_RATE:-8m}"
counts="${ZOV_BENCH_COUNTS:-1 4 8 12}"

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

echo "(b) $free_mib MiB, unlimited"
printf '%-16s %-8s %-10s %-8s\n' tool MiB/s "CPU s/GiB" "MiB RSS"
read -r ew ec ek <<<"$(run engine 12 free.bin free)"
read -r aw ac ak <<<"$(run aria2c 12 free.bin free)"
read -r cw cc ck <<<"$(run curl 1 free.bin free)"
printf '%-16s %-8s %-10s %-8s\n' "engine (12)" "$(mib_per_s "$free_mib" "$ew")" "$(cpu_per_gib "$free_mib" "$ec")" $(( ek / 1024 ))
printf '%-16s %-8s %-10s %-8s\n' "aria2c (12)" "$(mib_per_s "$free_mib" "$aw")" "$(cpu_per_gib "$free_mib" "$ac")" $(( ak / 1024 ))
printf '%-16s %-8s %-10s %-8s\n' "curl" "$(mib_per_s "$free_mib" "$cw")" "$(cpu_per_gib "$free_mib" "$cc")" $(( ck / 1024 ))
echo "engine/curl throughput: $(ratio "$ew" "$cw")x"
