#!/usr/bin/env bash
# The installer's whole road through its UI, against the services emulator and the stand-ins, in
# a private folder with its own system root and home; then a summary. The folder is kept for
# what the summary names (logs, screenshots, installed files, request log) and removed with
# --remove; every process the run started is stopped.
#   ui_demo.sh --build DIR [--headless] [--auto]
#   ui_demo.sh --remove DIR         removes what a run kept
# With a display (and without --headless) the window is a real one a person clicks through;
# --auto lets the demo driver click. Without a display, or with --headless, the UI runs under
# its own Xvfb with the driver acting and saving a screenshot of every screen. Runs as root (the
# root helper and the elevated installer need it); the UI itself runs as the user who asked
# sudo, else as nobody. Started by anybody else it says so and runs itself again through sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/demo_lib.sh
. "$here/demo_lib.sh"
# shellcheck source=tests/e2e/ui_demo_lib.sh
. "$here/ui_demo_lib.sh"

command=${DEMO_COMMAND:-bash $0}
build="" headless=no auto=no remove=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:-}; shift 2 ;;
    --headless) headless=yes; shift ;;
    --auto) auto=yes; shift ;;
    --remove) remove=${2:-}; shift 2 ;;
    *) echo "usage: $command [--headless] [--auto] | --remove DIR" >&2; exit 2 ;;
  esac
done

as_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "The demo starts the root helper and the elevated installer: asking sudo to run it as root."
    exec sudo --preserve-env=TMPDIR,DEMO_COMMAND,DISPLAY,XAUTHORITY bash "$0" "$@"
  fi
}

if [ -n "$remove" ]; then
  demo_kept_folder "$command" "$remove"
  as_root --remove "$remove"
  demo_remove "$remove"
fi
[ -n "$build" ] || { echo "$command: --build DIR is missing" >&2; exit 2; }
build=$(cd "$build" && pwd)
arguments=(--build "$build")
[ "$headless" = yes ] && arguments+=(--headless)
[ "$auto" = yes ] && arguments+=(--auto)
as_root "${arguments[@]}"
[ -n "${DISPLAY:-}" ] || headless=yes
# Headless, nobody clicks: the driver does.
[ "$headless" = yes ] && auto=yes

read -r uid gid < <(ui_demo_user)
dir=$(mktemp -d "${TMPDIR:-/tmp}/zov-demo-XXXXXX")
DEMO_SERVICES_PID="" DEMO_HELPER_PID="" DEMO_UI_PID="" DEMO_TAIL_PID=""
services_status="" helper_status="" DEMO_STOPPED=""
# Stops what the run started, by pid; on failure or Ctrl-C the folder goes too.
finish() {
  local status=$?
  trap - EXIT INT TERM
  [ -n "$DEMO_HELPER_PID" ] && ui_demo_stop "$DEMO_HELPER_PID"
  [ -n "$DEMO_SERVICES_PID" ] && ui_demo_stop "$DEMO_SERVICES_PID"
  ui_demo_stop_leftovers "$dir"
  [ -n "$DEMO_UI_PID" ] && wait "$DEMO_UI_PID" "$DEMO_TAIL_PID" 2>/dev/null
  for key in $(demo_semaphores "$dir"); do ipcrm -S "$key" 2>/dev/null || true; done
  if [ "$status" -ne 0 ] && [ ! -f "$dir/exit-code" ]; then rm -rf "$dir"; fi
  exit "$status"
}
trap finish EXIT
trap 'echo; echo "Interrupted: cleaning up."; exit 130' INT
trap 'exit 143' TERM

echo "Laying out the bundle from $build in $dir (the UI runs as uid $uid)"
ui_demo_layout "$build" "$dir" "$uid" "$gid"
ui_demo_secrets "$dir" "$uid" "$gid"
ui_demo_package "$build" "$dir"
ui_demo_start_services "$build" "$dir"
echo "Services emulator: $DEMO_BASE_URL"
ui_demo_settings "$dir" "$gid"
ui_demo_start_helper "$build" "$dir" "$uid"
ui_demo_session "$dir" "$auto"
if [ "$headless" = yes ]; then
  echo "Running the installer's UI under Xvfb, the demo driver clicking through it"
else
  echo "Running the installer's UI on $DISPLAY$([ "$auto" = yes ] && echo ", the demo driver clicking")"
  [ "$auto" = yes ] || echo "Sign in as $DEMO_EMAIL; the password is in $dir/home/account."
fi
ui_demo_start_ui "$dir" "$uid" "$gid" "$headless"
# Waited for here, so that Ctrl-C and a stop reach the traps at once.
wait "$DEMO_UI_PID" || true
wait "$DEMO_TAIL_PID" || true
DEMO_UI_PID="" DEMO_TAIL_PID=""
ui_demo_stop_leftovers "$dir"
curl -sS --cacert "$dir/ca/services-ca.pem" "$DEMO_BASE_URL/zov-control/v1/requests" \
  > "$dir/services/requests.json" || true
ui_demo_stop "$DEMO_HELPER_PID"
DEMO_HELPER_PID="" helper_status=$DEMO_STOPPED
ui_demo_stop "$DEMO_SERVICES_PID"
DEMO_SERVICES_PID="" services_status=$DEMO_STOPPED
ui_demo_summary "$dir" "$helper_status" "$services_status" "$command --remove $dir"
exit "$(cat "$dir/exit-code")"
