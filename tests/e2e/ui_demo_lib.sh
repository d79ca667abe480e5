# The pieces of the UI road of `./dev demo`, to be sourced after demo_lib.sh: the bundle laid out
# for root, the per-run secrets, the emulator's package and scenario, the platform settings, the
# services started as root (zov-services, the root-helper stand-in), the user's session (D-Bus,
# keyring, Xvfb when headless) that runs `Install` in the UI role, and the summary. Everything
# here runs as root; the UI runs as an unprivileged user with a private home.
#
# The folder of a run:
#   Install.app tools/ anchors/   the bundle, tools (the signing, disk-image and script-runner
#                                 tools) and trust anchors (root's, nobody else writes)
#   root/                         the private system root (the driver in its Zelvo folder)
#   home/                         the UI user's private home (0700): log, keyring, account file
#   services/                     the emulator's files, scenario and request log (root's, 0700)
#   helper/ pipes/                the root helper's socket, another installer's FIFO pair
#   out/                          the driver's screens.log and screenshots
#   session.sh                    what runs as the UI user inside its D-Bus session

# ui_demo_user: "uid gid" of the user the UI runs as: whoever asked sudo, else nobody.
ui_demo_user() {
  local uid=${SUDO_UID:-}
  if [[ "$uid" =~ ^[0-9]+$ ]] && [ "$uid" -ne 0 ]; then
    echo "$uid $(id -g "$uid")"
  else
    echo "$(id -u nobody) $(id -g nobody)"
  fi
}

# ui_demo_secret: a fresh random text for one run.
ui_demo_secret() {
  head -c 24 /dev/urandom | base64 | tr -d '/+=\n'
}

# ui_demo_private_file PATH OWNER CONTENT: PATH with CONTENT (no newline added), readable and
# writable by OWNER ("uid:gid") alone; made so before anything is written into it.
ui_demo_private_file() {
  local path=$1 owner=$2 content=$3
  rm -f "$path"
  (umask 077 && : > "$path")
  chown "$owner" "$path"
  printf '%s' "$content" > "$path"
}

# ui_demo_layout BUILD DIR UID GID: the bundle, the tools, the trust anchors and the signed demo
# driver of BUILD, copied into DIR and owned by root; the private home of UID.
ui_demo_layout() {
  local build=$1 dir=$2 uid=$3 gid=$4
  mkdir -p "$dir/tools" "$dir/root" "$dir/services" "$dir/out"
  cp -r "$build/Install.app" "$dir/"
  cp "$build/tools/codesign/zov-codesign" "$build/tools/hdiutil/zov-hdiutil" \
    "$build/tools/scriptrunner/zov-script-runner" "$dir/tools/"
  cp -r "$build/standins/dorn/bootstrap/pki/anchors" "$dir/anchors"
  # The administrator prompt of the UI process: the root helper runs in test mode for the demo
  # user alone, so the demo's polkit check grants what the helper would let in anyway.
  printf '#!/bin/sh\n# The demo grants the administrator prompt: the root helper admits only the demo user.\nexit 0\n' \
    > "$dir/tools/pkcheck"
  chmod 0755 "$dir/tools/pkcheck"
  local zelvo="$dir/root/Library/Application Support/Zelvo"
  mkdir -p "$zelvo"
  local driver
  driver=$(ui_demo_driver "$build")
  if [ -n "$driver" ]; then
    cp "$driver" "$zelvo/HTMLViewTester.dylib"
    local pki="$build/standins/dorn/bootstrap/pki"
    "$dir/tools/zov-codesign" sign --cert "$pki/leaf.pem" --key "$pki/leaf.key" \
      --chain "$pki/leaf-chain.pem" "$zelvo/HTMLViewTester.dylib" > /dev/null
  fi
  chown -R 0:0 "$dir"
  chmod -R go-w "$dir"
  chmod 0755 "$dir"
  chmod 0700 "$dir/services"
  # Where another installer's FIFO pair is made: as /tmp is, for the UI user and root alike.
  install -d -m 1777 "$dir/pipes"
  mkdir -m 0700 "$dir/home"
  chown "$uid:$gid" "$dir/home" "$dir/out"
}

# ui_demo_fresh_root DIR: the private system root as the first run found it, with the signed
# driver alone.
ui_demo_fresh_root() {
  local dir=$1
  local zelvo="$dir/root/Library/Application Support/Zelvo"
  mv "$zelvo/HTMLViewTester.dylib" "$dir/driver.dylib"
  rm -rf "$dir/root"
  mkdir -p -m 0755 "$zelvo"
  mv "$dir/driver.dylib" "$zelvo/HTMLViewTester.dylib"
  chown -R 0:0 "$dir/root"
  chmod -R go-w "$dir/root"
}

# ui_demo_driver BUILD: the demo driver BUILD made, or nothing.
ui_demo_driver() {
  local found
  found=$(find "$1/tests/e2e/driver" -maxdepth 2 -name HTMLViewTester.dylib -type f 2>/dev/null |
    head -n 1)
  echo "$found"
}

# ui_demo_package BUILD DIR: the bootstrap package (the signed library with the suite's programs)
# written by the fixture writer below the emulator's root, as services/root/packages/wur. With
# DEMO_LIBRARY_SCENARIO set, the library's scenario travels beside it: the elevated installer that
# runs the library has a cleared environment.
ui_demo_package() {
  local build=$1 dir=$2
  local source="$dir/services/source"
  mkdir -p "$source" "$dir/services/root"
  cp -r "$build/standins/dorn/bootstrap/OVWUR" "$source/"
  if [ -n "${DEMO_LIBRARY_SCENARIO:-}" ]; then
    printf '%s\n' "$DEMO_LIBRARY_SCENARIO" > "$source/OVWUR/ZelvoDORN.scenario"
    chmod 0644 "$source/OVWUR/ZelvoDORN.scenario"
  fi
  "$build/download/zov-make-package" "$source" "$dir/services/root/packages/wur" OVWUR \
    /packages/wur > /dev/null
}

# The desktop application 7.1 is installed through the desktop service, as the asynchronous
# product install asks (a version from 5.1 on): so the service is launched, then the application
# hidden until it has loaded, then in the installer's window with its --dims.
DEMO_PRODUCTS='"products": [{"sapCode": "RMPX", "version": "7.1.0", "osRanges": ["1.0-"],
    "locales": ["mul"], "bundleId": "com.zelvo.orvane.desktop",
    "compatibilityCheckScript": "function checkCompatibility() { return JSON.stringify({checkResult: \"success\"}); }"}],
  "features": [{"id": "com.zelvo.ovd.update", "state": "ENABLED",
    "data": {"version": "7.1.0", "rules": {"osx10": "[1.0.0-)", "macarm64": "[1.0.0-)"}}}]'

# ui_demo_secrets DIR UID GID: the run's secrets, each in a file only its reader can read: the
# client secrets and the account (the emulator's scenario, root's, with the members of
# DEMO_SERVICES_EXTRA when set), the account again for the driver (the UI user's), the keyring
# password (the UI user's). Nothing is printed.
ui_demo_secrets() {
  local dir=$1 uid=$2 gid=$3
  local password installer web keyring
  password=$(ui_demo_secret)
  installer=$(ui_demo_secret)
  web=$(ui_demo_secret)
  keyring=$(ui_demo_secret)
  DEMO_EMAIL=orla.tester@example.test
  ui_demo_private_file "$dir/services/scenario.json" 0:0 "{
  \"clients\": [{\"id\": \"OrvaneInstaller_v1_0\", \"secret\": \"$installer\"},
              {\"id\": \"OrvaneInstallerWeb_v1_0\", \"secret\": \"$web\"}],
  \"account\": {\"email\": \"$DEMO_EMAIL\", \"password\": \"$password\"},
  $DEMO_PRODUCTS${DEMO_SERVICES_EXTRA:+,
  $DEMO_SERVICES_EXTRA}
}
"
  ui_demo_private_file "$dir/home/account" "$uid:$gid" "$DEMO_EMAIL
$password
"
  ui_demo_private_file "$dir/home/keyring-password" "$uid:$gid" "$keyring"
  # The installer's clients, for the platform settings (see ui_demo_settings).
  DEMO_CLIENT_SECRET=$installer
  DEMO_WEB_CLIENT_SECRET=$web
}

# ui_demo_start_services BUILD DIR: zov-services on loopback with the run's scenario and package,
# over HTTPS with a test CA kept in services/tls. Sets DEMO_SERVICES_PID and DEMO_BASE_URL.
ui_demo_start_services() {
  local build=$1 dir=$2 line tries=0
  local printed="$dir/services/started"
  "$build/emulator/zov-services" --root "$dir/services/root" --port 0 --control \
    --scenario "$dir/services/scenario.json" --package packages/wur --package-version 3.1.0 \
    --https --tls-folder "$dir/services/tls" > "$printed" 2> "$dir/services/errors" &
  DEMO_SERVICES_PID=$!
  until [ "$(wc -l < "$printed")" -ge 2 ]; do
    if ! kill -0 "$DEMO_SERVICES_PID" 2>/dev/null || [ $((tries += 1)) -gt 600 ]; then
      echo "zov-services did not start: $(cat "$dir/services/errors")" >&2
      return 1
    fi
    sleep 0.1
  done
  DEMO_BASE_URL=$(head -n 1 "$printed")
  line=$(sed -n 's/^test CA: //p' "$printed")
  # The CA's certificate is public; the installer reads it from a root-owned copy, apart from
  # the code-signing anchors.
  install -D -m 0644 "$line" "$dir/ca/services-ca.pem"
}

# ui_demo_start_proxy BUILD DIR UID GID USER: the authenticating test proxy on loopback, for
# USER and a fresh password kept twice, each in a file only its reader can read:
# services/proxy-password (the proxy's) and home/proxy-password (the UI user's, for the driver
# to type). Nothing prints the password. The proxy runs from DIR/tools, so that it counts among
# the run's processes; its journal (URL, then what it saw once stopped) is services/proxy.log.
# Sets DEMO_PROXY_PID and DEMO_PROXY_URL, which the UI's environment then names as its proxy.
ui_demo_start_proxy() {
  local build=$1 dir=$2 uid=$3 gid=$4 user=$5 password tries=0
  local journal="$dir/services/proxy.log"
  password=$(ui_demo_secret)
  ui_demo_private_file "$dir/services/proxy-password" 0:0 "$password"
  ui_demo_private_file "$dir/home/proxy-password" "$uid:$gid" "$password"
  install -m 0755 "$build/tests/e2e/proxy/zov-auth-proxy" "$dir/tools/"
  "$dir/tools/zov-auth-proxy" "$user" "$dir/services/proxy-password" > "$journal" \
    2> "$dir/services/proxy-errors" &
  DEMO_PROXY_PID=$!
  until [ -s "$journal" ]; do
    if ! kill -0 "$DEMO_PROXY_PID" 2>/dev/null || [ $((tries += 1)) -gt 600 ]; then
      echo "the proxy did not start: $(cat "$dir/services/proxy-errors")" >&2
      return 1
    fi
    sleep 0.1
  done
  DEMO_PROXY_URL=$(head -n 1 "$journal")
}

# ui_demo_settings DIR GID: the bundle's platform settings and configuration: every service at
# the emulator, the system root and home in DIR, the tools and anchors of DIR. The settings hold
# the client secrets: readable by root and the UI user's group only.
ui_demo_settings() {
  local dir=$1 gid=$2
  local resources="$dir/Install.app/Contents/Resources"
  local settings="$resources/platform-settings.conf"
  ui_demo_private_file "$settings" "0:$gid" "systemRoot = $dir/root
userHome = $dir/home
tool.codesign = $dir/tools/zov-codesign
tool.hdiutil = $dir/tools/zov-hdiutil
tool.pkcheck = $dir/tools/pkcheck
tool.script-runner = $dir/tools/zov-script-runner
trustAnchorFolder = $dir/anchors
acceptedSignerOrganisation = Zelvo Orvane, Inc.
extraCaBundle = $dir/ca/services-ca.pem
helperSocketPath = $dir/helper/helper.sock
lockKeyPath = $dir
otherInstallerPipeFolder = $dir/pipes
service.identity.production = $DEMO_BASE_URL
service.delegation.production = $DEMO_BASE_URL
service.logUpload.production = $DEMO_BASE_URL
service.healthCheck.server = $DEMO_BASE_URL
service.installer.clientSecret.production = $DEMO_CLIENT_SECRET
service.installer.webClientSecret.production = $DEMO_WEB_CLIENT_SECRET
"
  chmod 0640 "$settings"
  local config="$resources/config.xml"
  sed -i -e "s|<cdnBaseUrlProduction>[^<]*<|<cdnBaseUrlProduction>$DEMO_BASE_URL<|" \
    -e "s|<serviceBaseUrlProduction>[^<]*<|<serviceBaseUrlProduction>$DEMO_BASE_URL<|" \
    -e "s|</config>|  <ingestServiceUrl>$DEMO_BASE_URL</ingestServiceUrl>\n  <eventServiceUrl>$DEMO_BASE_URL</eventServiceUrl>\n</config>|" \
    "$config"
}

# ui_demo_start_helper BUILD DIR UID: the root-helper stand-in as root, in test mode for UID, on
# the settings' private socket. Sets DEMO_HELPER_PID.
ui_demo_start_helper() {
  local build=$1 dir=$2 uid=$3 tries=0
  "$build/standins/root_helper/zov-root-helper" --socket="$dir/helper/helper.sock" \
    --settings="$dir/Install.app/Contents/Resources/platform-settings.conf" --allow-uid="$uid" \
    > "$dir/helper.log" 2>&1 &
  DEMO_HELPER_PID=$!
  until [ -S "$dir/helper/helper.sock" ]; do
    if ! kill -0 "$DEMO_HELPER_PID" 2>/dev/null || [ $((tries += 1)) -gt 600 ]; then
      echo "the root helper did not start: $(cat "$dir/helper.log")" >&2
      return 1
    fi
    sleep 0.1
  done
}

# ui_demo_session DIR AUTO [OPTIONS]: session.sh, which the UI user runs inside its own D-Bus
# session: unlocks a gnome-keyring in the private home, then runs Install in the UI role with
# the driver's options (acting when AUTO is "yes") and OPTIONS.
ui_demo_session() {
  local dir=$1 auto=$2
  local options="--driverOut=$dir/out --driverAccount=$dir/home/account${3:+ $3}"
  [ "$auto" = yes ] && options="$options --driverAuto"
  cat > "$dir/session.sh" <<EOF
#!/usr/bin/env bash
# Runs as the demo's UI user inside its own D-Bus session.
set -euo pipefail
gnome-keyring-daemon --unlock --components=secrets < "$dir/home/keyring-password" > /dev/null 2>&1
exec "$dir/Install.app/Contents/MacOS/Install" $options
EOF
  chmod 0755 "$dir/session.sh"
}

# ui_demo_start_ui DIR UID GID HEADLESS: starts session.sh as UID with the private home, under
# xvfb-run (started as that user) when HEADLESS is "yes", else on the caller's display; the
# search path is DEMO_UI_PATH when set. Its exit code goes to DIR/exit-code and its output to
# DIR/output and ours. Sets DEMO_UI_PID and DEMO_TAIL_PID (the copy to our output).
ui_demo_start_ui() {
  local dir=$1 uid=$2 gid=$3 headless=$4
  local home="$dir/home"
  # No accessibility bus: it would start daemons of its own that outlive the session.
  local name
  name=$(id -un "$uid")
  local environment=(HOME="$home" USER="$name" LOGNAME="$name"
                     PATH="${DEMO_UI_PATH:-/usr/bin:/bin}"
                     XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share"
                     XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
                     LANG=C.UTF-8 NO_AT_BRIDGE=1 ZOV_DEMO_RUN="$dir"
                     ZOV_DESKTOP_APP_SCENARIO="$dir/desktop-app.conf"
                     ZOV_DESKTOP_SERVICE_SCENARIO="$dir/desktop-service.conf"
                     ZOV_TOLVEK_HUB="$home/run/tolvek-hub")
  # The installer and its web views take the machine's proxy from these.
  [ -n "${DEMO_PROXY_URL:-}" ] && environment+=(http_proxy="$DEMO_PROXY_URL" https_proxy="$DEMO_PROXY_URL")
  install -d -m 0700 -o "$uid" -g "$gid" "$home/run"
  # A sanitizer build's leak check skips the toolkit's process-wide caches, as the UI tests' does
  # (tests/support/toolkit_leak_suppressions.cpp).
  printf 'leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n' > "$dir/leak-suppressions"
  environment+=(LSAN_OPTIONS="suppressions=$dir/leak-suppressions")
  # The launched programs: each records its starts; the service plays a product install and
  # serves the suite's hub until the application has loaded. The installer heeds the install's
  # end only once it waits for it, which the service cannot see: the end is told every half
  # second for a while.
  printf 'record %s\nstay 2000\n' "$dir/out/desktop-app-launches" > "$dir/desktop-app.conf"
  {
    printf 'record %s\nlifetime 60000\non connect\n deploy Start\n deploy Progress 50\n' \
      "$dir/out/desktop-service-record"
    for _ in $(seq 60); do printf ' sleep 500\n deploy End\n'; done
  } > "$dir/desktop-service.conf"
  local command=(dbus-run-session -- bash "$dir/session.sh")
  if [ "$headless" = yes ]; then
    command=(xvfb-run -a -s "-screen 0 1280x900x24 -nolisten tcp" "${command[@]}")
  else
    environment+=(DISPLAY="$DISPLAY" XAUTHORITY="$home/.Xauthority")
    ui_demo_display_cookie "$home" "$uid" "$gid"
  fi
  # The programs the installer launches keep its output open after it ends: the run ends with
  # the installer, and what it launched is stopped then.
  : > "$dir/output"
  {
    local status=0
    setpriv --reuid="$uid" --regid="$gid" --clear-groups --inh-caps=-all \
      env -i "${environment[@]}" "${command[@]}" || status=$?
    echo "$status" > "$dir/exit-code"
  } > "$dir/output" 2>&1 &
  DEMO_UI_PID=$!
  tail -n +1 -f --pid="$DEMO_UI_PID" "$dir/output" &
  DEMO_TAIL_PID=$!
}

# ui_demo_display_cookie HOME UID GID: the key to the caller's display (from XAUTHORITY, else
# the invoking user's own file) copied into HOME/.Xauthority for UID alone. A display without
# keys leaves the file empty.
ui_demo_display_cookie() {
  local home=$1 uid=$2 gid=$3
  local authority=${XAUTHORITY:-$(getent passwd "${SUDO_UID:-0}" | cut -d: -f6)/.Xauthority}
  ui_demo_private_file "$home/.Xauthority" "$uid:$gid" ""
  [ -r "$authority" ] || return 0
  xauth -f "$authority" nextract - "$DISPLAY" 2>/dev/null |
    setpriv --reuid="$uid" --regid="$gid" --clear-groups xauth -f "$home/.Xauthority" nmerge - || true
}

# ui_demo_stop PID: stops one process this demo started, by its pid; its exit code goes to
# DEMO_STOPPED.
ui_demo_stop() {
  local pid=$1
  DEMO_STOPPED=0
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || DEMO_STOPPED=$?
}

# ui_demo_leftovers DIR: the ids of processes of this run still running: those started from a
# program below DIR, and those carrying the run's mark in their environment.
ui_demo_leftovers() {
  local dir=$1 pid
  {
    demo_processes "$dir"
    for pid in $(grep -lsxzF "ZOV_DEMO_RUN=$dir" /proc/[0-9]*/environ | cut -d/ -f3); do
      [ "$pid" != "$$" ] && echo "$pid"
    done
  } | sort -u
}

# ui_demo_summary DIR HELPER SERVICES REMOVAL: the exit codes (the installer's, the root
# helper's and the emulator's after their stop), what was installed and launched, the
# screenshots, and where the logs, the installed files and the request log are.
ui_demo_summary() {
  local dir=$1 helper=$2 services=$3 removal=$4
  local app="$dir/root/Applications/Utilities/Zelvo Orvane/ZOV/Orvane.app"
  local launches="$dir/out/desktop-app-launches"
  local shots
  shots=$(find "$dir/out" -maxdepth 1 -name '*.png' | wc -l)
  echo
  echo "== summary =="
  echo "exit codes:  installer $(cat "$dir/exit-code"), root helper $helper, services emulator $services"
  if [ -x "$app/Contents/MacOS/Orvane" ]; then
    echo "installed:   $app"
  else
    echo "installed:   nothing"
  fi
  if [ -s "$launches" ]; then
    # One line per start: "start PID" (or "second PID" for a start the running one took over),
    # then its arguments.
    echo "launched:    the desktop application:"
    awk '/^(start|second) / { if (line) print line; line = "             " $1 " with" }
         /^arg / { line = line " " $2 } END { if (line) print line }' "$launches"
  else
    echo "launched:    nothing"
  fi
  echo "screenshots: $shots in $dir/out"
  [ -f "$dir/out/screens.log" ] && sed 's/^/             /' "$dir/out/screens.log"
  echo "logs:        $dir/home/Library/Logs (the installer's output: $dir/output)"
  echo "installed files: $dir/root"
  echo "request log: $dir/services/requests.json"
  if [ -n "$(ui_demo_leftovers "$dir")" ]; then
    echo "running:     $(ui_demo_leftovers "$dir" | tr '\n' ' ')"
  else
    echo "running:     nothing of this run"
  fi
  echo "remove:      $removal"
}

# ui_demo_stop_leftovers DIR: stops the processes of the run that still run (the programs the
# installer launched, daemons of the user's session), each by its pid: asked first, then ended.
ui_demo_stop_leftovers() {
  local dir=$1 pid tries=0
  for pid in $(ui_demo_leftovers "$dir"); do kill -TERM "$pid" 2>/dev/null || true; done
  while [ -n "$(ui_demo_leftovers "$dir")" ] && [ $((tries += 1)) -le 100 ]; do sleep 0.1; done
  for pid in $(ui_demo_leftovers "$dir"); do kill -KILL "$pid" 2>/dev/null || true; done
}
