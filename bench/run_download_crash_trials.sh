#!/usr/bin/env bash
# Kills the download engine with SIGKILL at random points of a download from a loopback nginx,
# restarts it until it completes, and checks the file's MD5; prints how many trials completed
# intact. Every other trial replaces the file on the server (same size, new ETag) while the
# engine is down: the restarted download must then bring the new file whole, never a mix.
# Not part of ./dev test.
#   ZOV_CRASH_MIB      file size (default 1024)
#   ZOV_CRASH_TRIALS   trials (default 10)
#   ZOV_CRASH_KILLS    kills per trial (default 3)
#   ZOV_CRASH_RATE     nginx limit_rate per connection, so a run lasts long enough (default 16m)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source "$root/bench/download_bench_nginx.sh"
mib="${ZOV_CRASH_MIB:-1024}"
trials="${ZOV_CRASH_TRIALS:-10}"
kills="${ZOV_CRASH_KILLS:-3}"
rate="${ZOV_CRASH_RATE:-16m}"

bench_install_missing nginx
bench_build "$root"
work=$(mktemp -d)
trap 'bench_stop_nginx "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/home"
# The engine logs into the trials' own home (dle_bench takes $HOME).
export HOME="$work/home"
head -c $(( mib << 20 )) /dev/urandom >"$work/www/file.bin"
expected=$(md5sum <"$work/www/file.bin" | cut -d' ' -f1)
bench_start_nginx "$work" "$rate"
url="http://127.0.0.1:$port/limited/file.bin"
# A full run takes about size / (12 x rate); kill within that window.
full_ms=$(awk -v mib="$mib" -v rate="${rate%m}" 'BEGIN { printf "%d", mib * 1000 / (12 * rate) }')

intact=0
changed=0
for trial in $(seq "$trials"); do
  rm -rf "$work/out" && mkdir -p "$work/out"
  for _ in $(seq "$kills"); do
    "$dle_bench" get "$url" "$work/out" 12 >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v ms=$(( RANDOM % full_ms + 50 )) 'BEGIN { printf "%.3f", ms / 1000 }')"
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # A run that finished before its kill leaves the file in place.
    [ -e "$work/out/file.bin" ] && break
  done
  if (( trial % 2 == 0 )) && [ ! -e "$work/out/file.bin" ]; then
    # A new version while the engine is down; nginx's ETag follows the modification time.
    head -c $(( mib << 20 )) /dev/urandom >"$work/www/file.bin.new"
    touch -d "@$(( $(date +%s) + trial ))" "$work/www/file.bin.new"
    mv "$work/www/file.bin.new" "$work/www/file.bin"
    expected=$(md5sum <"$work/www/file.bin" | cut -d' ' -f1)
    changed=$(( changed + 1 ))
  fi
  if { [ -e "$work/out/file.bin" ] || "$dle_bench" get "$url" "$work/out" 12 >/dev/null; } &&
     [ "$(md5sum <"$work/out/file.bin" | cut -d' ' -f1)" = "$expected" ]; then
    intact=$(( intact + 1 ))
  else
    echo "trial $trial: not intact" >&2
  fi
done
echo "$intact of $trials trials completed intact ($mib MiB, $kills kills each; the file changed during $changed of them; load $(cut -d' ' -f1-3 /proc/loadavg))"
