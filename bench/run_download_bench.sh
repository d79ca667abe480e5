#!/usr/bin/env bash
# The download engine against `aria2c -x N -s N -k 2M` and `curl` on nginx (started and stopped
# here on a free port), in paired runs that alternate which tool goes first:
#   (a) loopback, a rate limit per connection, N in 1, 4, 8, 12;
#   (b) loopback, unlimited, against curl too;
#   (c) a total bandwidth cap: the client in a private network namespace whose link a token
#       bucket limits, N in 4 and 12 (needs root; skipped otherwise).
# Prints throughput, CPU seconds per GiB, peak RSS, the TCP connections and requests each run
# made (from nginx's log) and the load average of the machine around each part. Every download
# is checked against the served file. Not part of ./dev test.
#   ZOV_BENCH_LIMITED_MIB  size of the rate-limited file (default 128)
#   ZOV_BENCH_FREE_MIB     size of the unlimited file (default 1024)
#   ZOV_BENCH_RATE         nginx limit_rate per connection (default 8m)
#   ZOV_BENCH_COUNTS       connection counts of (a) (default "1 4 8 12")
#   ZOV_BENCH_ROUNDS       rounds of each case; medians are printed (default 3)
#   ZOV_BENCH_CAP_MBIT     the link of (c) in Mbit/s (default 400)
#   ZOV_BENCH_CAP_MIB      size of the file of (c) (default 256)
#   ZOV_BENCH_CPUS         the cores every client runs on, for taskset (default the last two;
#                          "" for none): on a shared machine the tools then meet the same
#                          competition, and the processor time is the figure to compare
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source "$root/bench/download_bench_nginx.sh"
limited_mib="${ZOV_BENCH_LIMITED_MIB:-128}"
free_mib="${ZOV_BENCH_FREE_MIB:-1024}"
rate="${ZOV_BENCH_RATE:-8m}"
counts="${ZOV_BENCH_COUNTS:-1 4 8 12}"
rounds="${ZOV_BENCH_ROUNDS:-3}"
cap_mbit="${ZOV_BENCH_CAP_MBIT:-400}"
cap_mib="${ZOV_BENCH_CAP_MIB:-256}"
cores=$(nproc)
client_cores="${ZOV_BENCH_CPUS-$(( cores > 2 ? cores - 2 : 0 ))-$(( cores - 1 ))}"

bench_install_missing nginx aria2 curl iproute2
bench_build "$root"
work=$(mktemp -d)
bench_link_ns=""
bench_link_server=""
cleanup() {
  bench_stop_nginx "$work"
  [ -n "$bench_link_ns" ] && bench_remove_link "$bench_link_ns"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/out" "$work/home"
head -c $(( limited_mib << 20 )) /dev/urandom >"$work/www/limited.bin"
head -c $(( free_mib << 20 )) /dev/urandom >"$work/www/free.bin"
head -c $(( cap_mib << 20 )) /dev/urandom >"$work/www/capped.bin"
bench_make_link "$cap_mbit" || true
bench_start_nginx "$work" "$rate" "$bench_link_server"
host=127.0.0.1

# Prints "<wall s> <cpu s> <peak KiB> <connections> <requests> <transfer s>" for one download;
# $1 tool, $2 connections, $3 file, $4 path; $5, when given, runs the client inside that
# namespace. The transfer time is the engine's own, from its set-up to its end, without the
# start of the process; for the other tools it is the wall time.
run() {
  local tool=$1 n=$2 file=$3 path=$4 ns=${5:-} line url transfer
  local -a inside=()
  [ -n "$client_cores" ] && inside=(taskset -c "$client_cores")
  [ -n "$ns" ] && inside+=(ip netns exec "$ns")
  url="http://$host:$port/$path/$file"
  rm -rf "$work/out" && mkdir -p "$work/out"
  # Every run starts without the previous run's bytes still waiting for the disk.
  sync
  : >"$work/access.log"
  case "$tool" in
    # The engine logs into the benchmark's own home: a log grown by earlier runs would be
    # rotated, a copy of the whole file, at the engine's start.
    engine) line=$(HOME="$work/home" "$dle_bench" measure -- "${inside[@]}" "$dle_bench" get \
                   "$url" "$work/out" "$n" 2>"$work/engine.err") ;;
    aria2c) line=$("$dle_bench" measure -- "${inside[@]}" aria2c -q -x "$n" -s "$n" -k 2M \
                   --allow-overwrite=true -d "$work/out" -o "$file" "$url") ;;
    curl) line=$("$dle_bench" measure -- "${inside[@]}" curl -s -o "$work/out/$file" "$url") ;;
  esac
  read -r wall cpu kib status <<<"$line"
  transfer=$wall
  [ "$tool" = engine ] && transfer=$(sed -n 's/^[0-9]* bytes in \([0-9.]*\) s$/\1/p' "$work/engine.err")
  if [ "$status" -ne 0 ] || ! cmp -s "$work/out/$file" "$work/www/$file"; then
    echo "run_download_bench: $tool with $n connections failed (exit $status)" >&2
    exit 1
  fi
  # nginx writes a request's line when it has answered it; give the last one a moment.
  sleep 0.2
  echo "$wall $cpu $kib $(awk '{print $1}' "$work/access.log" | sort -u | wc -l)" \
       "$(wc -l <"$work/access.log") ${transfer:-$wall}"
}

mib_per_s() { awk -v mib="$1" -v s="$2" 'BEGIN { printf "%.1f", mib / s }'; }
cpu_per_gib() { awk -v mib="$1" -v s="$2" 'BEGIN { printf "%.2f", s * 1024 / mib }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n "$(( (rounds + 1) / 2 ))p"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# Runs every tool of $1 (a list) $rounds times with $2 connections on file $3 at path $4 (client
# in namespace $5 when given), alternating which tool goes first; fills walls, cpus, rss, conns,
# reqs and transfers by tool.
declare -A walls cpus rss conns reqs transfers
rounds_of() {
  local tools=$1 n=$2 file=$3 path=$4 ns=${5:-} order tool w c k t r x
  walls=() cpus=() rss=() conns=() reqs=() transfers=()
  for round in $(seq "$rounds"); do
    order=$tools
    (( round % 2 == 0 )) && order=$(tr ' ' '\n' <<<"$tools" | tac | tr '\n' ' ')
    for tool in $order; do
      local tn=$n
      [ "$tool" = curl ] && tn=1
      read -r w c k t r x <<<"$(run "$tool" "$tn" "$file" "$path" "$ns")"
      walls[$tool]+="$w "
      transfers[$tool]+="$x "
      cpus[$tool]+="$c "
      conns[$tool]+="$t "
      reqs[$tool]+="$r "
      if [ "$k" -gt "${rss[$tool]:-0}" ]; then rss[$tool]=$k; fi
    done
  done
}

echo "clients on cores ${client_cores:-any} of $cores"
echo "(a) $limited_mib MiB, nginx limit_rate $rate per connection, median of $rounds alternating rounds (load before: $(load))"
printf '%-4s %-8s %-8s %-10s %-10s %-8s %-8s %-10s %-10s\n' N engine aria2c "CPU s/GiB" "" "engine" "" "aria2c" ""
printf '%-4s %-8s %-8s %-10s %-10s %-8s %-8s %-10s %-10s\n' "" MiB/s MiB/s engine aria2c conns reqs conns reqs
for n in $counts; do
  rounds_of "engine aria2c" "$n" limited.bin limited
  printf '%-4s %-8s %-8s %-10s %-10s %-8s %-8s %-10s %-10s\n' "$n" \
    "$(mib_per_s "$limited_mib" "$(median "${walls[engine]}")")" \
    "$(mib_per_s "$limited_mib" "$(median "${walls[aria2c]}")")" \
    "$(cpu_per_gib "$limited_mib" "$(median "${cpus[engine]}")")" \
    "$(cpu_per_gib "$limited_mib" "$(median "${cpus[aria2c]}")")" \
    "$(median "${conns[engine]}")" "$(median "${reqs[engine]}")" \
    "$(median "${conns[aria2c]}")" "$(median "${reqs[aria2c]}")"
done
echo "(load after: $(load))"

echo "(b) $free_mib MiB, unlimited, median of $rounds alternating rounds (load before: $(load))"
rounds_of "engine aria2c curl" 12 free.bin free
printf '%-16s %-8s %-10s %-8s %-6s %-6s\n' tool MiB/s "CPU s/GiB" "MiB RSS" conns reqs
for tool in engine aria2c curl; do
  label=$tool
  [ "$tool" = curl ] || label="$tool (12)"
  printf '%-16s %-8s %-10s %-8s %-6s %-6s\n' "$label" \
    "$(mib_per_s "$free_mib" "$(median "${walls[$tool]}")")" \
    "$(cpu_per_gib "$free_mib" "$(median "${cpus[$tool]}")")" $(( ${rss[$tool]} / 1024 )) \
    "$(median "${conns[$tool]}")" "$(median "${reqs[$tool]}")"
done
echo "engine/curl throughput: $(ratio "$(median "${walls[engine]}")" "$(median "${walls[curl]}")")x (load after: $(load))"

if [ -z "$bench_link_ns" ]; then
  echo "(c) skipped: a network namespace with a limited link needs root"
  exit 0
fi
netns=$bench_link_ns
host=$bench_link_server
echo "(c) $cap_mib MiB over a $cap_mbit Mbit/s link (token bucket), median of $rounds alternating rounds (load before: $(load))"
link_mib_s=$(awk -v m="$cap_mbit" 'BEGIN { printf "%.2f", m * 1000000 / 8 / 1048576 }')
# The share of the link over the whole run, from the start of the process; for the engine also
# over its own transfer time, which leaves out the start of the process.
of_link() { awk -v mib="$cap_mib" -v s="$1" -v l="$link_mib_s" 'BEGIN { printf "%.1f%%", 100 * mib / s / l }'; }
printf '%-4s %-8s %-8s %-10s %-12s %-10s %-10s %-10s\n' N engine aria2c engine "engine" aria2c "CPU s/GiB" ""
printf '%-4s %-8s %-8s %-10s %-12s %-10s %-10s %-10s\n' "" MiB/s MiB/s "of link" "(transfer)" "of link" \
  engine aria2c
for n in 4 12; do
  rounds_of "engine aria2c" "$n" capped.bin free "$netns"
  ew=$(median "${walls[engine]}")
  aw=$(median "${walls[aria2c]}")
  printf '%-4s %-8s %-8s %-10s %-12s %-10s %-10s %-10s\n' "$n" "$(mib_per_s "$cap_mib" "$ew")" \
    "$(mib_per_s "$cap_mib" "$aw")" "$(of_link "$ew")" "$(of_link "$(median "${transfers[engine]}")")" \
    "$(of_link "$aw")" "$(cpu_per_gib "$cap_mib" "$(median "${cpus[engine]}")")" \
    "$(cpu_per_gib "$cap_mib" "$(median "${cpus[aria2c]}")")"
done
rounds_of "curl" 1 capped.bin free "$netns"
echo "curl, one connection: $(mib_per_s "$cap_mib" "$(median "${walls[curl]}")") MiB/s (the link carries $link_mib_s MiB/s of IP packets; load after: $(load))"
