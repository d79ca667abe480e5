#!/usr/bin/env bash
# A stand-in of the user's web browser for the end-to-end scenarios, laid where a browser's
# program is found. Started as the "open" tool starts a browser, with one web address, it does
# what a user there would: loads the page (following redirects), waits until the installer
# shows that it waits for the browser, fills the sign-in form it found with the account in the
# user's home and sends it, and reads the answer. It trusts the
# run's test CA as a browser trusts the system's. What it saw goes to out/browser.log of the
# run, one line a page, addresses without their query (it carries the sign-in's session):
#   open <address>            the address it was started with
#   page <title>              each page loaded, the form's answer last
#   failed <reason>           it could not go on
set -euo pipefail
run=${ZOV_DEMO_RUN:?the browser stand-in runs inside a demo run}
log="$run/out/browser.log"
note() { printf '%s\n' "$*" >> "$log"; }
trap 'note "failed at line $LINENO"' ERR
[ $# -eq 1 ] || { note "failed: $# arguments, not one address"; exit 1; }
note "open ${1%%\?*}"

# The page's text with the five escapes of HTML undone.
unescape() { sed -e 's/&quot;/"/g; s/&#39;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'; }
title() { sed -n 's:.*<title>\(.*\)</title>.*:\1:p' "$1" | head -n 1 | unescape; }
fetch() {  # PAGE-FILE CURL-ARGUMENTS...: the address the page was loaded from, last
  local page=$1
  shift
  curl -sS --fail-with-body -L --proto '=https' --cacert "$run/ca/services-ca.pem" \
    -o "$page" -w '%{url_effective}' "$@"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
loaded=$(fetch "$work/page" "$1")
note "page $(title "$work/page")"

form=$(tr '\n' ' ' < "$work/page" | grep -o '<form [^>]*>.*</form>' | head -n 1) ||
  { note "failed: no form"; exit 1; }
grep -q '<input [^>]*type="password"[^>]*name="password"' <<< "$form" ||
  { note "failed: no password input"; exit 1; }
action=$(sed -n 's/^<form [^>]*action="\([^"]*\)".*/\1/p' <<< "$form" | unescape)
origin=$(sed -E 's#^(https://[^/]+).*#\1#' <<< "$loaded")
case "$action" in
  https://*) ;;
  /*) action="$origin$action" ;;
  *) note "failed: a form sent to '$action'"; exit 1 ;;
esac

fields=()
while IFS= read -r hidden; do
  name=$(sed -n 's/.*name="\([^"]*\)".*/\1/p' <<< "$hidden" | unescape)
  value=$(sed -n 's/.*value="\([^"]*\)".*/\1/p' <<< "$hidden" | unescape)
  fields+=(--data-urlencode "$name=$value")
done < <(grep -o '<input type="hidden"[^>]*>' <<< "$form" || true)
# The user signs in once the installer says it waits for the browser, as the driver's record of
# the screens tells; a bound generous for a loaded machine.
for _ in $(seq 600); do
  grep -q ' screen=webSSOPolling ' "$run/out/screens.log" 2> /dev/null && break
  sleep 0.2
done
grep -q ' screen=webSSOPolling ' "$run/out/screens.log" 2> /dev/null ||
  note "the installer never showed that it waits for the browser"

{ read -r email; read -r password; } < "$HOME/account"
fields+=(--data-urlencode "email=$email")
# The password goes on standard input: a command line is for anyone to read.
printf '%s' "$password" | fetch "$work/answer" "${fields[@]}" --data-urlencode 'password@-' \
  "$action" > /dev/null
note "page $(title "$work/answer")"
