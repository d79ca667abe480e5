#!/usr/bin/env bash
# One end-to-end scenario on a build's own binaries. The headless demo's set-up (a private folder
# with its system root and home, zov-services with the scenario's additions, the root-helper
# stand-in, Xvfb, D-Bus and an unlocked keyring) runs the installer's UI with the demo driver,
# once or more, every log at its finest level; then the scenario's checks, and those every
# scenario ends with: no secret in a log or in a file others may read, nothing of the scenario
# left running, its folders gone. A failing scenario keeps its folder (screenshots, logs,
# request log) and names it.
#   scenario_test.sh BUILD NAME          runs NAME.scenario beside this script
#
# A scenario file is bash, sourced. It may set
#   services   JSON members added to the emulator's scenario ("faults": [...], "signIns": [...])
#   library    the package library's scenario ("key = value" lines), packed beside the library
#   runs       how many times the installer runs (1 unless set); each run has a fresh system
#              root, the home (with its keyring) stays
#   steps      the driver's steps for its scenario mode, one a line; unset: the driver takes
#              the whole road by itself
#   proxy      a user name: the installer reaches the emulator through an authenticating proxy
#              that asks for it and a per-run password, home/proxy-password (a file the driver
#              may type from); the proxy's journal is read with `proxy_journal`
# and defines `check RUN`, its assertions after run RUN, with the helpers below; it may define
# `prepare`, which changes the laid-out run (bundle, settings, tools in DIR) before the root
# helper and the installer start, and may set DEMO_UI_PATH, the installer's search path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
e2e=$(dirname "$here")
build=$(cd "$1" && pwd)
name=$2
# shellcheck source=tests/e2e/demo_lib.sh
. "$e2e/demo_lib.sh"
# shellcheck source=tests/e2e/ui_demo_lib.sh
. "$e2e/ui_demo_lib.sh"
# shellcheck source=tests/e2e/demo_test_lib.sh
. "$e2e/demo_test_lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the scenarios start the root helper as root"; exit 77; }
driver=$(ui_demo_driver "$build")
[ -n "$driver" ] || { echo "SKIP: the build has no demo driver"; exit 77; }
command -v jq > /dev/null || { echo "SKIP: no jq"; exit 77; }

# --- helpers for the checks ---------------------------------------------------------------
# screens RUN: the screens of run RUN in order, each with its alert ("maininstallComplete"),
# spinners and repeats left out, on one line.
screens() {
  sed -n 's/.* view=[a-z0-9]* screen=\([^ ]*\) alert=\([^ ]*\) .*/\1\2/p' "$dir/out-$1/screens.log" |
    grep -v '^spinner$' | uniq | tr '\n' ' ' | sed 's/ $//'
}
# expect_screens RUN REGEX: the screens of run RUN match REGEX.
expect_screens() {
  local seen
  seen=$(screens "$1")
  [[ "$seen" =~ $2 ]] || fail "run $1: screens '$seen' do not match '$2'"
}
expect_exit() {  # RUN CODE
  [ "$(cat "$dir/exit-code-$1")" = "$2" ] || fail "run $1: exit $(cat "$dir/exit-code-$1"), not $2"
}
installed() { [ -x "$dir/root/Applications/Utilities/Zelvo Orvane/ZOV/Orvane.app/Contents/MacOS/Orvane" ]; }
# launched_with RUN REGEX: a start of the desktop application in run RUN had an argument
# matching REGEX.
launched_with() { grep -qE "^arg $2\$" "$dir/out-$1/desktop-app-launches" 2>/dev/null; }
# requests_json: the emulator's request log so far, in the order the requests came.
requests_json() { curl -sS --cacert "$dir/ca/services-ca.pem" "$DEMO_BASE_URL/zov-control/v1/requests"; }
records_json() { curl -sS --cacert "$dir/ca/services-ca.pem" "$DEMO_BASE_URL/zov-control/v1/records"; }
# ingest_events: every analytics event the ingest service took, one JSON object a line.
ingest_events() { records_json | jq -c '.ingestEvents[]'; }
# proxy_journal: what the proxy saw, once the last run ended: "requests N", then "authorized
# <method> <target>" for each request with the right credentials.
proxy_journal() { tail -n +2 "$dir/services/proxy.log"; }

# --- the run ----------------------------------------------------------------------------------
export TMPDIR
TMPDIR=$(mktemp -d)
chmod 0755 "$TMPDIR"
read -r uid gid < <(ui_demo_user)
dir=$(mktemp -d "$TMPDIR/zov-demo-XXXXXX")
DEMO_SERVICES_PID="" DEMO_HELPER_PID="" DEMO_UI_PID="" DEMO_TAIL_PID="" DEMO_PROXY_PID=""
finish() {
  local status=$?
  trap - EXIT INT TERM
  [ -n "$DEMO_UI_PID" ] && ui_demo_stop_leftovers "$dir"
  [ -n "$DEMO_HELPER_PID" ] && ui_demo_stop "$DEMO_HELPER_PID"
  [ -n "$DEMO_PROXY_PID" ] && ui_demo_stop "$DEMO_PROXY_PID"
  [ -n "$DEMO_SERVICES_PID" ] && ui_demo_stop "$DEMO_SERVICES_PID"
  if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
    demo_cleanup "$dir"
    rm -rf "$TMPDIR"
  else
    echo "The scenario's folder is kept: $dir (screens in out-N/, logs in home/Library/Logs," \
      "the request log in services/requests.json)"
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 143' TERM INT

# Sourced once the run's folder is known: steps may name files in it.
services="" library="" runs=1 steps="" proxy=""
# shellcheck source=/dev/null
. "$here/$name.scenario"

DEMO_SERVICES_EXTRA=$services DEMO_LIBRARY_SCENARIO=$library
ui_demo_layout "$build" "$dir" "$uid" "$gid"
# Every log at its finest level, the elevated installer's too (it reads the same Logs folder),
# so that the secret checks see every line that could hold one.
install -d -m 0700 -o "$uid" -g "$gid" "$dir/home/Library" "$dir/home/Library/Logs"
install -m 0644 -o "$uid" -g "$gid" /dev/null "$dir/home/Library/Logs/mqt.trace"
ui_demo_secrets "$dir" "$uid" "$gid"
ui_demo_package "$build" "$dir"
ui_demo_start_services "$build" "$dir"
[ -z "$proxy" ] || ui_demo_start_proxy "$build" "$dir" "$uid" "$gid" "$proxy"
ui_demo_settings "$dir" "$gid"
if declare -F prepare > /dev/null; then prepare; fi
ui_demo_start_helper "$build" "$dir" "$uid"
if [ -n "$steps" ]; then
  ui_demo_private_file "$dir/home/steps" "$uid:$gid" "$steps"
  ui_demo_session "$dir" no "--driverScenario=$dir/home/steps"
else
  ui_demo_session "$dir" yes
fi
for run in $(seq "$runs"); do
  echo "== $name: run $run =="
  [ "$run" -eq 1 ] || ui_demo_fresh_root "$dir"
  ui_demo_start_ui "$dir" "$uid" "$gid" yes
  # A generous bound, for a road that never ends.
  for _ in $(seq 900); do
    kill -0 "$DEMO_UI_PID" 2>/dev/null || break
    # A driver that only watches would leave the road where it stands.
    if [ -n "$steps" ] && grep -q ' start mode=' "$dir/out/screens.log" 2>/dev/null &&
       ! grep -q ' start mode=scenario' "$dir/out/screens.log"; then
      echo "SKIP: the demo driver has no scenario mode"
      exit 77
    fi
    sleep 1
  done
  if kill -0 "$DEMO_UI_PID" 2>/dev/null; then
    fail "run $run: the installer still runs after 15 minutes"
    ui_demo_stop_leftovers "$dir"
  fi
  wait "$DEMO_UI_PID" || true
  wait "$DEMO_TAIL_PID" || true
  ui_demo_stop_leftovers "$dir"
  DEMO_UI_PID="" DEMO_TAIL_PID=""
  mv "$dir/out" "$dir/out-$run"
  mv "$dir/exit-code" "$dir/exit-code-$run"
  mv "$dir/output" "$dir/output-$run"
  install -d -m 0755 -o "$uid" -g "$gid" "$dir/out"
  cat "$dir/out-$run/screens.log" 2>/dev/null || true
  # The proxy tells what it saw when it stops; nothing needs it after the last run.
  if [ -n "$DEMO_PROXY_PID" ] && [ "$run" -eq "$runs" ]; then
    ui_demo_stop "$DEMO_PROXY_PID"
    DEMO_PROXY_PID=""
    [ "$DEMO_STOPPED" -eq 0 ] || fail "the proxy ended with $DEMO_STOPPED"
  fi
  if [ -n "$steps" ]; then
    grep -qx 'result passed' "$dir/out-$run/scenario.result" 2>/dev/null ||
      fail "run $run: the driver's steps did not all pass: $(cat "$dir/out-$run/scenario.result" 2>/dev/null)"
  fi
  check "$run"
done

requests_json > "$dir/services/requests.json"
ui_demo_stop "$DEMO_HELPER_PID"
DEMO_HELPER_PID=""
[ "$DEMO_STOPPED" -eq 0 ] || fail "the root helper ended with $DEMO_STOPPED"
ui_demo_stop "$DEMO_SERVICES_PID"
DEMO_SERVICES_PID=""
[ "$DEMO_STOPPED" -eq 0 ] || fail "the services emulator ended with $DEMO_STOPPED"
cat "$dir"/output-* > "$dir/output"
# The secret checks see every line only while the finest level holds.
grep -qF '| [TRACE] |' "$dir/home/Library/Logs/Orvane/ZOV/NEV.log" ||
  fail "the installer's log has no line at its finest level"
expect_no_secret "$dir" "$dir/output"
leftovers=$(ui_demo_leftovers "$dir")
[ -z "$leftovers" ] || fail "still running: $leftovers"
# The installer's temporary folders, named in its log and in the launched programs' arguments,
# are gone with its end.
for temporary in $(grep -ohsE '/tmp/[0-9A-F-]{36}-[A-Za-z0-9]{6}' "$dir"/home/Library/Logs/Orvane/ZOV/NEV.log \
                     "$dir"/out-*/desktop-app-launches | sort -u); do
  [ ! -e "$temporary" ] || fail "temporary folder left: $temporary"
done
demo_checks_verdict
