#!/usr/bin/env bash
# The demo's script on a build's own binaries, in a private temporary folder: the summary of a
# kept run and what it installed, its removal, a failing run, and a run interrupted as Ctrl-C
# would; after each, nothing of the demo is left behind.
#   silent_demo_test.sh BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
# shellcheck source=tests/e2e/demo_lib.sh
. "$here/demo_lib.sh"
# shellcheck source=tests/e2e/demo_test_lib.sh
. "$here/demo_test_lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the demo installs as root"; exit 77; }

export TMPDIR
TMPDIR=$(mktemp -d)
trap 'rm -rf "$TMPDIR"' EXIT
demo=("$here/silent_demo.sh" --build "$build")
# What the demo leaves: the folders in TMPDIR and the processes started from them.
leftovers() {
  ls -A "$TMPDIR" | grep -v '^run-' || true
  demo_processes "$TMPDIR" | sed 's/^/process /'
}

echo "== a kept run =="
status=0
bash "${demo[@]}" --keep > "$TMPDIR/run-kept" 2>&1 || status=$?
cat "$TMPDIR/run-kept"
[ "$status" -eq 0 ] || fail "exit $status"
expect_line "result:    Installation successful. (exit code 0)" "$TMPDIR/run-kept"
app=$(sed -n 's/^installed: //p' "$TMPDIR/run-kept")
[ -x "$app/Contents/MacOS/Orvane" ] || fail "no desktop application at '$app'"
log=$(sed -n 's/^log: *//p' "$TMPDIR/run-kept")
# The log ends with the result line, after the teardown's closing banner.
[ -f "$log" ] && tail -n 1 "$log" | grep -q ' | Installation successful\.$' \
  && grep -q 'Workflow end' "$log" || fail "no log at '$log' ending with the result line"
remove=$(sed -n 's/^remove: *//p' "$TMPDIR/run-kept")
dir=${remove##* }
mapfile -t keys < <(demo_lock_keys "$dir")
eval "$remove" || fail "'$remove' failed"
[ -z "$(leftovers)" ] || fail "left behind after '$remove': $(leftovers)"
expect_no_semaphores "${keys[@]}"

echo "== a failing run =="
status=0
bash "${demo[@]}" --fail 42 > "$TMPDIR/run-failed" 2>&1 || status=$?
cat "$TMPDIR/run-failed"
[ "$status" -eq 42 ] || fail "exit $status, not 42"
expect_line "result:    Installation failed with error code: 42 (exit code 42)" "$TMPDIR/run-failed"
expect_line "installed: nothing" "$TMPDIR/run-failed"
[ -z "$(leftovers)" ] || fail "left behind after a failed run: $(leftovers)"

echo "== an interrupted run =="
printf 'steps = 400\ndelayMs = 100\n' > "$TMPDIR/run-slow.conf"
# Its own process group, with the default answer to SIGINT, as a terminal's foreground job.
ZOV_DORN_SCENARIO="$TMPDIR/run-slow.conf" env --default-signal=INT setsid \
  bash "${demo[@]}" > "$TMPDIR/run-interrupted" 2>&1 &
group=$!
for _ in $(seq 600); do
  grep -q "Starting installer" "$TMPDIR/run-interrupted" && break
  sleep 0.1
done
kill -INT -- "-$group"
status=0
wait "$group" || status=$?
cat "$TMPDIR/run-interrupted"
[ "$status" -eq 130 ] || fail "exit $status after Ctrl-C, not 130"
for _ in $(seq 100); do [ -z "$(leftovers)" ] && break; sleep 0.1; done
[ -z "$(leftovers)" ] || fail "left behind after Ctrl-C: $(leftovers)"

demo_checks_verdict
