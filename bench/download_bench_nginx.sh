# Shared by the download benchmark and the crash trials (sourced, not run): installs what is
# missing, builds dle_bench, starts and stops an nginx on a free port, and makes a link with a
# total bandwidth cap to a private network namespace.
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

# Serves $1/www on 127.0.0.1 (and on the address $3 when given): /free/ at full speed,
# /limited/ at $2 per connection. Sets port. Each answered request adds a line to
# $1/access.log that starts with nginx's number of its connection.
bench_start_nginx() {
  local work=$1 limit=$2 extra=${3:-}
  chmod 755 "$work" "$work/www"
  for _ in $(seq 20); do
    port=$(( 20000 + RANDOM % 40000 ))
    local listen="listen 127.0.0.1:$port;"
    [ -n "$extra" ] && listen="$listen listen $extra:$port;"
    cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 256; }
http {
  log_format connections '\$connection \$connection_requests \$status \$body_bytes_sent';
  access_log $work/access.log connections;
  sendfile on;
  # Small sends let limit_rate hold a request to its rate from the first byte, so the limit
  # holds per connection also for short ranged requests.
  sendfile_max_chunk 64k;
  keepalive_requests 100000;
  server {
    $listen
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

# Makes a network namespace joined to this one by a virtual link whose traffic towards the
# namespace a token bucket holds to $1 Mbit/s (a large MTU keeps the packets' own share of it
# small). Sets bench_link_ns to the namespace's name and bench_link_server to this side's
# address. Fails without the rights to do so.
bench_make_link() {
  local mbit=$1 ns="zovbench$$" outside="zvb$$o" inside="zvb$$i" net
  net="10.$(( 100 + RANDOM % 100 )).$(( RANDOM % 250 ))"
  ip netns add "$ns" 2>/dev/null || return 1
  if ! { ip link add "$outside" type veth peer name "$inside" &&
         ip link set "$inside" netns "$ns" &&
         ip addr add "$net.1/30" dev "$outside" && ip link set "$outside" mtu 65535 up &&
         ip netns exec "$ns" ip addr add "$net.2/30" dev "$inside" &&
         ip netns exec "$ns" ip link set "$inside" mtu 65535 up &&
         ip netns exec "$ns" ip link set lo up &&
         tc qdisc add dev "$outside" root tbf rate "${mbit}mbit" burst 1mb latency 50ms; } \
       >/dev/null 2>&1; then
    ip link del "$outside" 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
    return 1
  fi
  bench_link_ns=$ns
  bench_link_server="$net.1"
}

bench_remove_link() {
  local ns=$1
  ip link del "zvb${ns#zovbench}o" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
}
