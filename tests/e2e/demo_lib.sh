# The pieces of `./dev demo`, to be sourced: an ESD layout laid out from a build in a private
# folder with its own system root and home, the platform settings that point the installer at
# them, the summary of a run, and the clean-up. Later demos (the UI road) build on the same
# pieces. Everything here runs as root: the installer refuses, as root, whatever anybody else
# could change, so the layout is copied into a folder of root's own.

# Lock ids the installer keys System V semaphores from (see installer/install/installer_locks.h).
DEMO_LOCK_IDS=(36875944 1133816989 19791198 2097308744 1724655217 8744545)

# demo_console_user: "uid:gid" of the user the installer acts for as root, found as it finds
# them: whoever asked sudo, else the login session's user, else root.
demo_console_user() {
  local uid=${SUDO_UID:-} gid=${SUDO_GID:-}
  if [ -z "$uid" ]; then
    uid=$(cat /proc/self/loginuid 2>/dev/null || true)
    if ! [[ "$uid" =~ ^[0-9]+$ ]] || [ "$uid" -eq 4294967295 ]; then uid=0; fi
    gid=$(id -g "$uid" 2>/dev/null || echo 0)
  fi
  echo "$uid:${gid:-0}"
}

# demo_layout BUILD DIR: the bundle, the package library with its payload, the tools and the
# trust anchors of BUILD, copied into DIR (made here), owned by root. The home belongs to the
# console user: the installer makes the user's folders there, its log among them, with that
# user's rights.
demo_layout() {
  local build=$1 dir=$2
  mkdir -p "$dir/esd/packages" "$dir/root" "$dir/home" "$dir/tools"
  cp -r "$build/Install.app" "$dir/esd/"
  cp -r "$build/standins/dorn/bootstrap/OVWUR" "$dir/esd/resources"
  cp "$build/tools/codesign/zov-codesign" "$build/tools/hdiutil/zov-hdiutil" "$dir/tools/"
  cp -r "$build/standins/dorn/bootstrap/pki/anchors" "$dir/anchors"
  chown -R 0:0 "$dir"
  chmod -R go-w "$dir"
  chmod 0755 "$dir"
  chown "$(demo_console_user)" "$dir/home"
}

# demo_settings DIR: the bundle's platform settings, naming only what lies in DIR.
demo_settings() {
  local dir=$1
  cat > "$dir/esd/Install.app/Contents/Resources/platform-settings.conf" <<EOF
systemRoot = $dir/root
userHome = $dir/home
tool.codesign = $dir/tools/zov-codesign
tool.hdiutil = $dir/tools/zov-hdiutil
trustAnchorFolder = $dir/anchors
acceptedSignerOrganisation = Zelvo Orvane, Inc.
lockKeyPath = $dir
otherInstallerPipeFolder = $dir
EOF
  chmod 0644 "$dir/esd/Install.app/Contents/Resources/platform-settings.conf"
}

# demo_install DIR: runs the silent installation; its output goes to DIR/output (and to the
# terminal), its exit code to DIR/exit-code and its duration in seconds to DIR/seconds.
demo_install() {
  local dir=$1 start end status
  start=$(date +%s.%N)
  set +e
  "$dir/esd/Install.app/Contents/MacOS/Install" --mode=silent > >(tee "$dir/output") 2>&1
  status=$?
  set -e
  wait
  end=$(date +%s.%N)
  echo "$status" > "$dir/exit-code"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", e - s }' > "$dir/seconds"
  return 0
}

# demo_summary DIR KEPT REMOVAL: what happened, where it is and, when KEPT is "yes", the
# command REMOVAL that removes it.
demo_summary() {
  local dir=$1 kept=$2 removal=$3
  local app="$dir/root/Applications/Utilities/Zelvo Orvane/ZOV/Orvane.app"
  echo
  echo "== summary =="
  echo "result:    $(tail -n 1 "$dir/output") (exit code $(cat "$dir/exit-code"))"
  echo "took:      $(cat "$dir/seconds") s"
  if [ -e "$app" ]; then
    echo "installed: $app"
    echo "           and the suite below $dir/root"
  else
    echo "installed: nothing"
  fi
  echo "log:       $dir/home/Library/Logs/Orvane/ZOV/NEV.log"
  if [ "$kept" = yes ]; then
    echo "remove:    $removal"
  else
    echo "removed:   $dir (run with --keep to keep it)"
  fi
}

# demo_key PATH ID: the System V key ftok(3) derives from PATH and ID, as "0x%08x".
demo_key() {
  local dev ino
  read -r dev ino < <(stat -c '%d %i' "$1")
  printf '0x%08x\n' $(( (($2 & 0xff) << 24) | ((dev & 0xff) << 16) | (ino & 0xffff) ))
}

# demo_semaphores DIR: the keys of the installer's semaphore sets keyed from DIR that exist.
demo_semaphores() {
  local dir=$1 id key
  for id in "${DEMO_LOCK_IDS[@]}"; do
    key=$(demo_key "$dir" "$id")
    ipcs -s | awk -v k="$key" '$1 == k { print k }'
  done
}

# demo_processes DIR: the ids of the processes running a program from below DIR.
demo_processes() {
  find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$1/*" 2>/dev/null | cut -d/ -f3
}

# demo_kept_folder COMMAND DIR: exits with 2, naming COMMAND, unless DIR is named as the folders
# a run of the demo keeps.
demo_kept_folder() {
  case "$(basename "$2")" in
    zov-demo-*) ;;
    *) echo "$1: $2 is no folder of this demo" >&2; exit 2 ;;
  esac
}

# demo_remove DIR: removes what a run kept, says so and ends the script.
demo_remove() {
  demo_cleanup "$1"
  echo "Removed $1"
  exit 0
}

# demo_cleanup DIR: ends whatever still runs from DIR, removes the semaphore sets keyed from it
# (they would outlive the folder) and the folder itself.
demo_cleanup() {
  local dir=$1 pid key
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  for pid in $(demo_processes "$dir"); do kill -KILL "$pid" 2>/dev/null || true; done
  for key in $(demo_semaphores "$dir"); do ipcrm -S "$key" 2>/dev/null || true; done
  rm -rf "$dir"
}
