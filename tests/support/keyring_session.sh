#!/usr/bin/env bash
# Runs a command on a private D-Bus session whose Secret Service is a gnome-keyring with an
# unlocked login keyring in a throw-away home. There is no display, so no unlock window can wait
# for a user. Usage: keyring_session.sh program [arguments...]
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data"
export XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- bash -c '
  printf "%s" "keyring session" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' keyring_session "$@"
