#!/usr/bin/env bash
# The silent installation from an ESD layout made of a build, in a private folder with its own
# system root and home, then a summary; everything is removed at the end (also on Ctrl-C)
# unless --keep is given.
#   silent_demo.sh --build DIR [--keep] [--fail CODE]
#   silent_demo.sh --remove DIR      removes what a run kept
# --fail CODE scripts the package library to fail its install with CODE. ZOV_DORN_SCENARIO and
# the desktop scenarios (ZOV_DESKTOP_SERVICE_SCENARIO, ZOV_DESKTOP_APP_SCENARIO) pass through.
# The private folder is made in $TMPDIR (else /tmp). Runs as root; started by anybody else it
# says so and runs itself again through sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/demo_lib.sh
. "$here/demo_lib.sh"

# How the summary names this command; `./dev demo` sets it.
command=${DEMO_COMMAND:-bash $0}
build="" keep=no fail="" remove=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:-}; shift 2 ;;
    --keep) keep=yes; shift ;;
    --fail) fail=${2:-}; shift 2 ;;
    --remove) remove=${2:-}; shift 2 ;;
    *) echo "usage: $command [--keep] [--fail CODE] | --remove DIR" >&2; exit 2 ;;
  esac
done

as_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "A silent installation runs as root: asking sudo to run this demo as root."
    exec sudo --preserve-env=TMPDIR,DEMO_COMMAND,ZOV_DORN_SCENARIO,ZOV_DESKTOP_SERVICE_SCENARIO,ZOV_DESKTOP_APP_SCENARIO \
      bash "$0" "$@"
  fi
}

if [ -n "$remove" ]; then
  demo_kept_folder "$command" "$remove"
  as_root --remove "$remove"
  demo_remove "$remove"
fi
[ -n "$build" ] || { echo "$command: --build DIR is missing" >&2; exit 2; }
build=$(cd "$build" && pwd)
if [ -n "$fail" ] && ! [[ "$fail" =~ ^[0-9]+$ ]]; then
  echo "silent_demo.sh: --fail takes a number" >&2
  exit 2
fi

arguments=(--build "$build")
[ "$keep" = yes ] && arguments+=(--keep)
[ -n "$fail" ] && arguments+=(--fail "$fail")
as_root "${arguments[@]}"

dir=$(mktemp -d "${TMPDIR:-/tmp}/zov-demo-XXXXXX")
finish() {
  local status=$?
  trap - EXIT INT TERM
  if [ "$keep" != yes ] || [ "$status" -gt 128 ]; then demo_cleanup "$dir"; fi
  exit "$status"
}
trap finish EXIT
trap 'echo; echo "Interrupted: cleaning up."; exit 130' INT
trap 'exit 143' TERM

echo "Laying out an ESD layout from $build in $dir"
demo_layout "$build" "$dir"
demo_settings "$dir"
if [ -n "$fail" ]; then
  printf 'failPhase = install\nfailCode = %s\n' "$fail" > "$dir/scenario.conf"
  export ZOV_DORN_SCENARIO="$dir/scenario.conf"
fi
echo "Running: $dir/esd/Install.app/Contents/MacOS/Install --mode=silent"
demo_install "$dir"
demo_summary "$dir" "$keep" "$command --remove $dir"
exit "$(cat "$dir/exit-code")"
