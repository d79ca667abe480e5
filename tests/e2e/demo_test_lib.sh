# What the demo's test scripts share, to be sourced after demo_lib.sh: counted failures, a line
# expected in a file, the semaphore sets a run keys from its folder, and the verdict.

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_line() {  # TEXT FILE
  grep -qxF -- "$1" "$2" || fail "no line '$1' in: $(cat "$2")"
}

# demo_lock_keys DIR: the keys of the semaphore sets an installer keys from DIR, one a line.
demo_lock_keys() {
  local id
  for id in "${DEMO_LOCK_IDS[@]}"; do demo_key "$1" "$id"; done
}

# expect_no_semaphores KEY...: none of the sets is left in the kernel.
expect_no_semaphores() {
  local key
  for key in "$@"; do
    ipcs -s | awk -v k="$key" '$1 == k { exit 1 }' || fail "semaphore set $key left behind"
  done
}

# demo_checks_verdict: ends the script with what the checks found.
demo_checks_verdict() {
  if [ "$failures" -ne 0 ]; then
    echo "0 passed, $failures failed"
    exit 1
  fi
  echo "demo checks passed"
  exit 0
}
