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

# expect_no_secret DIR OUTPUT: none of the run's secrets (the account's password, the client
# secrets, the keyring's password, the proxy's password when the run had a proxy, every token
# the installer sent: device, refresh and access tokens) is in a file of the run in DIR but the files of their readers, which others may not
# read, and the emulator's request log; nor in OUTPUT, what the demo printed.
expect_no_secret() {
  local dir=$1 output=$2
  local requests="$dir/services/requests.json" secrets="$dir/services/secrets-to-find"
  {
    sed -n 2p "$dir/home/account"
    cat "$dir/home/keyring-password"
    echo
    if [ -f "$dir/home/proxy-password" ]; then cat "$dir/home/proxy-password"; echo; fi
    grep -oE '"secret": "[^"]+"' "$dir/services/scenario.json" | cut -d'"' -f4
    # A run that signed nobody in sent no token.
    { grep -oE '(device_token|refresh_token|bearer_token|client_secret)=[^&"\\]+|Bearer [^"\\]+' \
        "$requests" || true; } | sed -E 's/^[a-z_]+=//; s/^Bearer //' | sort -u
  } | grep -v '^$' > "$secrets"
  # At least the four every run makes.
  [ "$(wc -l < "$secrets")" -ge 4 ] || fail "only $(wc -l < "$secrets") secrets found to look for"
  local holders=("$dir/Install.app/Contents/Resources/platform-settings.conf" "$dir/home/account"
                 "$dir/home/keyring-password")
  [ -f "$dir/home/proxy-password" ] &&
    holders+=("$dir/home/proxy-password" "$dir/services/proxy-password")
  local holder file
  for holder in "${holders[@]}"; do
    [ -z "$(find "$holder" -perm /o=r)" ] || fail "$holder is readable by others"
  done
  holders+=("$dir/services/scenario.json" "$requests" "$secrets")
  while IFS= read -r -d '' file; do
    case " ${holders[*]} " in *" $file "*) continue ;; esac
    fail "a secret of the run in $file"
  done < <(grep -rlZF -f "$secrets" "$dir" || true)
  ! grep -qF -f "$secrets" "$output" || fail "the demo printed a secret"
  rm -f "$secrets"
}
