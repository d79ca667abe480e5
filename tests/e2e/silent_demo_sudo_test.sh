#!/usr/bin/env bash
# The demo started by a user who is not root, as most readers of the README start it: it says
# that it needs root and asks sudo to run it again as root, installs with the log in that
# user's hands, and its removal, asked the same way, leaves nothing behind.
# sudo is a stand-in first on the user's PATH that records its arguments and runs the command
# as root with the environment sudo gives it. What sudo's set-uid bit would grant, the user
# here holds as the ambient right to change its ids; nothing but the stand-in uses it.
#   silent_demo_sudo_test.sh BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
# shellcheck source=tests/e2e/demo_lib.sh
. "$here/demo_lib.sh"
# shellcheck source=tests/e2e/demo_test_lib.sh
. "$here/demo_test_lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the test takes a user's identity, which needs root"; exit 77; }
command -v setpriv > /dev/null || { echo "SKIP: no setpriv"; exit 77; }
# A user of the password database, as whoever runs sudo is.
user=nobody
uid=$(id -u "$user") && gid=$(id -g "$user") || { echo "SKIP: no user $user"; exit 77; }
as_user() {
  setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    --inh-caps=+setuid,+setgid --ambient-caps=+setuid,+setgid "$@"
}
as_user test -r "$here/silent_demo.sh" -a -x "$build" ||
  { echo "SKIP: $user cannot reach $here or $build"; exit 77; }

work=$(mktemp -d)
trap 'for kept in "$work"/tmp/zov-demo-*; do demo_cleanup "$kept"; done; rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir "$work/bin" "$work/tmp"
touch "$work/sudo-calls"
chown "$uid:$gid" "$work/sudo-calls"
# sudo's stand-in: one line per call with each argument in brackets, then the command as root in a fresh
# environment with what --preserve-env names and the caller's SUDO_* variables.
cat > "$work/bin/sudo" <<EOF
#!/usr/bin/env bash
set -euo pipefail
printf '[%s]' "\$@" >> "$work/sudo-calls"
echo >> "$work/sudo-calls"
keep=(PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root LOGNAME=root
      SUDO_USER="\$(id -un)" SUDO_UID="\$(id -u)" SUDO_GID="\$(id -g)")
while [ \$# -gt 0 ]; do
  case "\$1" in
    --preserve-env=*)
      IFS=, read -ra names <<< "\${1#*=}"
      for name in "\${names[@]}"; do
        if [ -n "\${!name+set}" ]; then keep+=("\$name=\${!name}"); fi
      done
      shift ;;
    -*) echo "sudo stand-in: unknown option \$1" >&2; exit 1 ;;
    *) break ;;
  esac
done
exec setpriv --reuid=0 --regid=0 --init-groups --inh-caps=-all env -i "\${keep[@]}" "\$@"
EOF
chmod 0755 "$work/bin/sudo"

preserved="[--preserve-env=TMPDIR,DEMO_COMMAND,ZOV_DORN_SCENARIO,ZOV_DESKTOP_SERVICE_SCENARIO,ZOV_DESKTOP_APP_SCENARIO]"
demo() {  # OUTPUT ARGUMENTS...: the demo run by the user; its exit code
  local output=$1 status=0
  shift
  as_user env -i PATH="$work/bin:/usr/bin:/bin" HOME=/ TMPDIR="$work/tmp" \
    bash "$here/silent_demo.sh" "$@" > "$output" 2>&1 || status=$?
  cat "$output"
  return "$status"
}

echo "== a kept run of a user with sudo =="
status=0
demo "$work/run" --build "$build" --keep || status=$?
[ "$status" -eq 0 ] || fail "exit $status"
expect_line "A silent installation runs as root: asking sudo to run this demo as root." "$work/run"
calls=$(cat "$work/sudo-calls")
expected="$preserved[bash][$here/silent_demo.sh][--build][$build][--keep]"
[ "$calls" = "$expected" ] || fail "sudo was called as '$calls', not once as '$expected'"
expect_line "result:    Installation successful. (exit code 0)" "$work/run"
app=$(sed -n 's/^installed: //p' "$work/run")
[ -x "$app/Contents/MacOS/Orvane" ] || fail "no desktop application at '$app'"
# The installer wrote the log as the user who asked sudo, in that user's home.
log=$(sed -n 's/^log: *//p' "$work/run")
[ -f "$log" ] && [ "$(stat -c %u "$log")" -eq "$uid" ] &&
  tail -n 1 "$log" | grep -q ' | Installation successful\.$' ||
  fail "no log of $user at '$log' ending with the result line"
remove=$(sed -n 's/^remove: *//p' "$work/run")
dir=${remove##* }
[ -d "$dir" ] || { fail "no folder kept: '$dir'"; exit 1; }
mapfile -t keys < <(demo_lock_keys "$dir")

echo "== its removal by the user =="
: > "$work/sudo-calls"
status=0
demo "$work/removal" --remove "$dir" || status=$?
[ "$status" -eq 0 ] || fail "removal: exit $status"
expected="$preserved[bash][$here/silent_demo.sh][--remove][$dir]"
calls=$(cat "$work/sudo-calls")
[ "$calls" = "$expected" ] || fail "sudo was called as '$calls', not once as '$expected'"
expect_line "Removed $dir" "$work/removal"
[ -z "$(ls -A "$work/tmp")" ] || fail "left behind: $(ls -A "$work/tmp")"
[ -z "$(demo_processes "$work/tmp")" ] || fail "still running: $(demo_processes "$work/tmp")"
expect_no_semaphores "${keys[@]}"

demo_checks_verdict
