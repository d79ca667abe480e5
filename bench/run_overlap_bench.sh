#!/usr/bin/env bash
# Downloads a zip package of about 256 MiB from loopback nginx, which holds every connection to
# a fixed rate, three ways: the download alone, the download followed by the extraction, and the
# download with the extraction overlapped. Prints the median time of each and the overlapped
# time divided by the download alone's. Not part of ./dev test.
#   ZOV_BENCH_BUILD_DIR    build folder (default build-bench)
#   ZOV_BENCH_MIB          package size in MiB (default 256)
#   ZOV_BENCH_RATE         nginx rate per connection (default 8m)
#   ZOV_BENCH_CONNECTIONS  engine connections (default 4)
#   ZOV_BENCH_RUNS         runs of each way, alternating (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${ZOV_BENCH_BUILD_DIR:-$root/build-bench}"
mib="${ZOV_BENCH_MIB:-256}"
rate="${ZOV_BENCH_RATE:-8m}"
connections="${ZOV_BENCH_CONNECTIONS:-4}"
runs="${ZOV_BENCH_RUNS:-3}"
work=$(mktemp -d)
cleanup() {
  [ -s "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if ! [ -x /usr/sbin/nginx ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nginx
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOV_SANITIZE=OFF \
  -DZOV_BUILD_TESTS=OFF -DZOV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${ZOV_JOBS:-3}" --target overlap_bench >/dev/null
bench="$build/bench/overlap_bench"

mkdir -p "$work/www" "$work/temp"
"$bench" make "$work/www/package.zip" "$mib"
size=$(stat -c %s "$work/www/package.zip")
chmod 755 "$work" "$work/www"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  sendfile on;
  # Small sends keep each ranged request to its rate from its first byte.
  sendfile_max_chunk 64k;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    location / { root $work/www; limit_rate $rate; }
  }
}
CONF
  if /usr/sbin/nginx -c "$work/nginx.conf" -p "$work" -e "$work/nginx-error.log" 2>/dev/null; then
    break
  fi
done
for _ in $(seq 50); do [ -s "$work/nginx.pid" ] && break; sleep 0.1; done
url="http://127.0.0.1:$port/package.zip"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A times
for run in $(seq "$runs"); do
  for mode in download sequential overlapped; do
    rm -rf "$work/dl" && mkdir -p "$work/dl"
    sync
    times[$mode]+="$("$bench" run "$mode" "$url" "$work/dl" "$size" "$connections") "
  done
done
download=$(tr ' ' '\n' <<<"${times[download]}" | grep . | median)
sequential=$(tr ' ' '\n' <<<"${times[sequential]}" | grep . | median)
overlapped=$(tr ' ' '\n' <<<"${times[overlapped]}" | grep . | median)
echo "package $((size / 1048576)) MiB, $connections connections at $rate/s each, median of $runs runs"
echo "download alone:          $download s"
echo "download, then extract:  $sequential s"
echo "overlapped:              $overlapped s"
awk -v o="$overlapped" -v d="$download" -v s="$sequential" \
  'BEGIN { printf "overlapped / download alone: %.3f   overlapped / download-then-extract: %.3f\n", o / d, o / s }'
