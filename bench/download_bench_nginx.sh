# Shared by the download benchmark and the crash trials (sourced, not run): installs what is
# missing, builds dle_bench, and starts and stops a loopback nginx on a free port.
#   ZOV_BENCH_BUILD_DIR  build folder (default build-bench)

bench_install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

bench_build() {
  local root=$1
  build="${ZOV_BENCH_BUILD_DIR:-$root/build-bench}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOV_SANITIZE=OFF \
    -DZOV_BUILD_TESTS=OFF -DZOV_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j "${ZOV_JOBS:-3}" --target dle_bench >/dev/null
  dle_bench="$build/bench/dle_bench"
}

# Serves $1/www on 127.0.0.1: /free/ at full speed, /limited/ at $2 per connection. Sets port.
bench_start_nginx() {
  local work=$1 limit=$2
  chmod 755 "$work" "$work/www"
  for _ in $(seq 20); do
    port=$(( 20000 + RANDOM % 40000 ))
    cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  # Small sends let limit_rate hold a request to its rate from the first byte, so the limit
  # holds per connection also for short ranged requests.
  sendfile_max_chunk 64k;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    location /free/ { alias $work/www/; }
    location /limited/ { alias $work/www/; limit_rate $limit; }
  }
}
CONF
    if nginx -c "$work/nginx.conf" -p "$work" 2>/dev/null; then
      for _ in $(seq 50); do [ -s "$work/nginx.pid" ] && return 0; sleep 0.1; done
    fi
  done
  echo "could not start nginx" >&2
  return 1
}

bench_stop_nginx() {
  local work=$1
  [ -s "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  for _ in $(seq 50); do [ -e "$work/nginx.pid" ] || return 0; sleep 0.1; done
}
