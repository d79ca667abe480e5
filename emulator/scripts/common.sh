# Shared by the scripts that run a Debian server program on loopback; sourced, not run.

# Installs Debian package $1 unless its program $2 is there.
install_if_missing() {
  [ -x "$2" ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  # RUNLEVEL=1 keeps the package from starting a server of its own.
  RUNLEVEL=1 DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$1"
}

# Stops the program $1 whose pid is in file $2, and waits until it is gone.
stop_by_pidfile() {
  local name=$1 pidfile=$2 pid
  [ -s "$pidfile" ] || { echo "$name: nothing started with the pid file $pidfile" >&2; exit 1; }
  pid=$(cat "$pidfile")
  kill -TERM "$pid"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { rm -f "$pidfile"; return 0; }
    sleep 0.05
  done
  echo "$name: process $pid did not stop" >&2
  exit 1
}
