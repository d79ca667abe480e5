#!/usr/bin/env bash
# The UI road of the demo on a build's own binaries, headless, as `./dev demo --headless` runs
# it: its end state (exit codes, the installed and launched desktop application, one screenshot
# per screen in the road's order, the emulator's request log), no secret of the run in a log or
# in a file others may read, nothing left running, and its removal.
#   ui_demo_test.sh BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
# shellcheck source=tests/e2e/demo_lib.sh
. "$here/demo_lib.sh"
# shellcheck source=tests/e2e/demo_test_lib.sh
. "$here/demo_test_lib.sh"
# shellcheck source=tests/e2e/ui_demo_lib.sh
. "$here/ui_demo_lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the demo starts the root helper as root"; exit 77; }
[ -n "$(ui_demo_driver "$build")" ] || { echo "SKIP: the build has no demo driver"; exit 77; }

export TMPDIR
TMPDIR=$(mktemp -d)
trap 'for kept in "$TMPDIR"/zov-demo-*; do demo_cleanup "$kept"; done; rm -rf "$TMPDIR"' EXIT
chmod 0755 "$TMPDIR"
run="$TMPDIR/run"

echo "== the road through the UI =="
status=0
bash "$here/ui_demo.sh" --build "$build" --headless > "$run" 2>&1 || status=$?
cat "$run"
[ "$status" -eq 0 ] || fail "exit $status"
remove=$(sed -n 's/^remove: *//p' "$run")
dir=${remove##* }
[ -d "$dir" ] || { fail "no folder kept: '$dir'"; exit 1; }
expect_line "exit codes:  installer 0, root helper 0, services emulator 0" "$run"
expect_line "running:     nothing of this run" "$run"
app=$(sed -n 's/^installed: *//p' "$run")
[ -x "$app/Contents/MacOS/Orvane" ] || fail "no desktop application at '$app'"

# Hidden until it had loaded, then in the installer's window, where it stood.
launches="$dir/out/desktop-app-launches"
grep -q '^arg --showwindow=false$' "$launches" && grep -q '^arg --dims=[0-9]*:[0-9]*:[1-9][0-9]*:[1-9][0-9]*:[01]$' "$launches" ||
  fail "no hidden and then visible launch with --dims: $(cat "$launches" 2>/dev/null)"

# The screens in the road's order, each with its picture.
screens=$(sed -n 's/.* view=[A-Za-z0-9]* screen=\([^ ]*\) alert=\([^ ]*\) .*/\1\2/p' "$dir/out/screens.log" |
  grep -v '^spinner$' | uniq | tr '\n' ' ')
# The launching screen may show for a moment before the installer ends, or not at all.
[[ "$screens" =~ ^welcome\ signin\ main\ maininstallComplete\ (main\ )?(launching\ )?$ ]] ||
  fail "screens seen: '$screens', not welcome, sign-in, main, the install's end"
mapfile -t shots < <(sed -n 's/.* shot=\([^ ]*\)$/\1/p' "$dir/out/screens.log")
for shot in "${shots[@]}"; do
  [ -s "$dir/out/$shot" ] || fail "no screenshot $shot"
done
for picture in "$dir"/out/*.png; do
  [[ " ${shots[*]} " == *" ${picture##*/} "* ]] || fail "$picture is no screen's picture"
done

# The emulator saw the sign-in, the catalogue, the package and the analytics of the run.
requests="$dir/services/requests.json"
for path in /tesk/authorize/v1 /tesk/token/v1 /core/v1/applications /packages/wur/manifest.xml \
            /packages/wur/OVWUR.zip /ingest/ /hsmessaging/rest; do
  grep -qF "\"path\":\"$path\"" "$requests" || fail "no request to $path"
done

expect_no_secret "$dir" "$run"

echo "== its removal =="
mapfile -t keys < <(demo_lock_keys "$dir")
eval "$remove" || fail "'$remove' failed"
[ ! -e "$dir" ] || fail "$dir is still there"
expect_no_semaphores "${keys[@]}"

demo_checks_verdict
