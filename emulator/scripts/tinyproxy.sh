#!/usr/bin/env bash
# Runs tinyproxy on loopback as a proxy that asks for Basic credentials, with a configuration of
# ours kept in a state folder (readable by its owner only: it holds the password).
#   tinyproxy.sh start PORT STATE_FOLDER USER PASSWORD   prints the proxy URL once it listens
#   tinyproxy.sh stop STATE_FOLDER                       stops the proxy started there, by its pid
set -euo pipefail
source "$(dirname "$0")/common.sh"

usage() {
  echo "usage: tinyproxy.sh start PORT STATE_FOLDER USER PASSWORD | tinyproxy.sh stop STATE_FOLDER" >&2
  exit 2
}

start() {
  local port=$1 state user=$3 password=$4
  state=$(realpath -m "$2")
  [[ "$port" =~ ^[0-9]+$ ]] || usage
  # The configuration takes only these characters in credentials.
  [[ "$user" =~ ^[-A-Za-z0-9._]+$ && "$password" =~ ^[-A-Za-z0-9._]+$ ]] ||
    { echo "tinyproxy.sh: credentials of letters, digits, '-', '.' and '_' only" >&2; exit 2; }
  install_if_missing tinyproxy /usr/bin/tinyproxy
  mkdir -p "$state"
  local identity=""
  # As root it drops to the state folder's owner, who can still write the log there.
  [ "$(id -u)" -eq 0 ] && identity="User $(stat -c %U "$state")
Group $(stat -c %G "$state")"
  (umask 077 && cat >"$state/tinyproxy.conf" <<CONF
$identity
Port $port
Listen 127.0.0.1
Timeout 60
MaxClients 64
PidFile "$state/tinyproxy.pid"
LogFile "$state/tinyproxy.log"
LogLevel Info
Allow 127.0.0.1
BasicAuth $user $password
DisableViaHeader Yes
CONF
  )
  /usr/bin/tinyproxy -c "$state/tinyproxy.conf"
  for _ in $(seq 100); do
    if [ -s "$state/tinyproxy.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "http://127.0.0.1:$port"
      return 0
    fi
    sleep 0.05
  done
  echo "tinyproxy.sh: tinyproxy did not start; see $state/tinyproxy.log" >&2
  exit 1
}

case "${1:-}" in
  start) [ $# -eq 5 ] || usage; start "$2" "$3" "$4" "$5" ;;
  stop) [ $# -eq 2 ] || usage; stop_by_pidfile tinyproxy.sh "$2/tinyproxy.pid" ;;
  *) usage ;;
esac
