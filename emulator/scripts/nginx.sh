#!/usr/bin/env bash
# Serves a folder of large package files with nginx on loopback, for integration runs and
# benchmarks, with a configuration of ours kept in a state folder.
#   nginx.sh start FOLDER PORT STATE_FOLDER   prints the base URL once nginx serves
#   nginx.sh stop STATE_FOLDER                stops the nginx started there, by its pid
set -euo pipefail
source "$(dirname "$0")/common.sh"

usage() {
  echo "usage: nginx.sh start FOLDER PORT STATE_FOLDER | nginx.sh stop STATE_FOLDER" >&2
  exit 2
}

start() {
  local folder port state
  folder=$(realpath -e "$1")
  port=$2
  state=$(realpath -m "$3")
  [[ "$port" =~ ^[0-9]+$ ]] || usage
  [ -d "$folder" ] || { echo "nginx.sh: $1 is not a folder" >&2; exit 1; }
  install_if_missing nginx /usr/sbin/nginx
  mkdir -p "$state/temp"
  # Workers read the files as the folder's owner; no other user need be able to.
  local user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user $(stat -c %U "$folder") $(stat -c %G "$folder");"
  cat >"$state/nginx.conf" <<CONF
$user_line
worker_processes 2;
pid $state/nginx.pid;
error_log $state/error.log;
events { worker_connections 256; }
http {
  access_log $state/access.log;
  client_body_temp_path $state/temp/body;
  proxy_temp_path $state/temp/proxy;
  fastcgi_temp_path $state/temp/fastcgi;
  uwsgi_temp_path $state/temp/uwsgi;
  scgi_temp_path $state/temp/scgi;
  types { application/xml xml; }
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $folder;
    # Only the files below the folder: no link is followed.
    disable_symlinks on;
    autoindex off;
    max_ranges 1;
    location / { try_files \$uri =404; }
  }
}
CONF
  /usr/sbin/nginx -p "$state" -c "$state/nginx.conf" -e "$state/error.log"
  for _ in $(seq 100); do
    [ -s "$state/nginx.pid" ] && { echo "http://127.0.0.1:$port"; return 0; }
    sleep 0.05
  done
  echo "nginx.sh: nginx did not start; see $state/error.log" >&2
  exit 1
}

case "${1:-}" in
  start) [ $# -eq 4 ] || usage; start "$2" "$3" "$4" ;;
  stop) [ $# -eq 2 ] || usage; stop_by_pidfile nginx.sh "$2/nginx.pid" ;;
  *) usage ;;
esac
