#!/usr/bin/env bash
# The Windows installer's life under Wine: install, the service registered
# and running, a client served, a repair that keeps the vendor's library and
# the administrator's settings, an upgrade to a higher version (one entry in
# the installed programs, settings kept, the service back), and an uninstall
# that removes the service and the program while the settings, the reader
# library and the log folder stay (as the README says).
#
#   tests/packaging/msi_check.sh <Windows cross build directory>
#
# Uses $WINEPREFIX when it names a prefix that exists (the test command's),
# else makes one of its own and removes it. A service lives only as long as
# the Wine session, so a persistent wineserver holds the session throughout;
# it is ended on every way out, after a last uninstall.
set -euo pipefail

build=$(cd "${1:?usage: msi_check.sh <Windows cross build directory>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
python=/usr/bin/python3
wait_seconds=60

# The build's MSI, of either width: the x86 one installs into Program Files
# (x86), which a 64-bit prefix with Wine's 32-bit side has too.
msi=$(ls "$build"/pellavox-*-x64.msi "$build"/pellavox-*-x86.msi 2>/dev/null || true)
[[ -n $msi ]] || { echo "msi_check.sh: no pellavox-*-x64.msi or -x86.msi in $build" >&2; exit 1; }
arch=${msi##*-}
arch=${arch%.msi}
version=${msi##*/pellavox-}
version=${version%-"$arch".msi}
program_files="Program Files"
[[ $arch == x86 ]] && program_files="Program Files (x86)"
work=$(mktemp -d /tmp/pellavox-msi.XXXXXX)
source "$here/../wine/wine_env.sh"
use_prefix "$work"

app="$WINEPREFIX/drive_c/$program_files/Pellavox"
log="$app/logs/websocket_service.log"

# msiexec with the given arguments, quiet, with a verbose log that is shown
# when it fails. Wine's msiexec sometimes exits with a stray status (91, 194)
# after an installation its log reports as complete; the log decides then.
# One that returned before the end (a prefix still settling) runs once more.
runs=0
msiexec() {
  local code=0 attempt
  for attempt in 1 2; do
    code=0
    runs=$((runs + 1))
    wine msiexec "$@" /qn /l*v "$(windows_path "$work/msiexec-$runs.log")" </dev/null \
      >/dev/null 2>&1 || code=$?
    ((code == 0)) && break
    if grep -a 'Action ended .*: INSTALL\. Return value' "$work/msiexec-$runs.log" 2>/dev/null |
      tail -n 1 | grep -q 'Return value 1\.'; then
      code=0
      break
    fi
  done
  if ((code != 0)); then
    echo "--- msiexec $* exited with $code ---" >&2
    grep -a -E 'Return value [03]|rror|Note' "$work/msiexec-$runs.log" >&2 || true
  fi
  return "$code"
}

windows_path() { echo "Z:${1//\//\\}"; }

service_state() { wine sc query pellavoxserver 2>/dev/null | tr -d '\r' | sed -n 's/.*STATE *: *[0-9]* *//p'; }

wait_until_running() {
  local deadline=$((SECONDS + wait_seconds))
  until [[ $(service_state) == RUNNING ]]; do
    if ((SECONDS >= deadline)); then
      fail "the service is not running within ${wait_seconds}s"
      return 1
    fi
    sleep 0.2
  done
}

installed_entries() { wine uninstaller --list 2>/dev/null | tr -d '\r' | grep -c 'Pellavox' || true; }

# The package's entry in the programs list, in the registry view of its
# width: `wine reg` alone may read the other one (with wine32 installed, it
# runs the 32-bit reg.exe).
registry_view=/reg:64
[[ $arch == x86 ]] && registry_view=/reg:32
installed_version_is() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s "$registry_view" 2>/dev/null |
    tr -d '\r' | grep -qE "DisplayVersion +REG_SZ +${1//./\\.}\$"
}

# Wine's msiexec may return while the installation still settles: the
# programs list is looked at until it shows the version, or the time is up.
wait_for_version() {
  local deadline=$((SECONDS + wait_seconds))
  until installed_version_is "$1"; do
    if ((SECONDS >= deadline)); then
      fail "the installed version is not $1 within ${wait_seconds}s"
      return 1
    fi
    sleep 0.2
  done
}

service_starts() { grep -c 'Windows Service Main Function Started' "$log" 2>/dev/null || echo 0; }

serve_client() {
  "$python" "$here/card_client.py" "$port" || fail "the WebSocket client was not served ($1)"
}

cleanup() {
  local status=$?
  if [[ -d $WINEPREFIX ]] && ((status != 0 || failures > 0)) && [[ -f $app/pellavoxserver.exe ]]; then
    tail -n 40 "$log" >&2 2>/dev/null || true
    msiexec /x "$(windows_path "$msi")" || true
  fi
  wineserver -k >/dev/null 2>&1 || true
  if [[ -n ${own_prefix:-} ]]; then rm -rf "$WINEPREFIX"; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

if [[ -n ${own_prefix:-} ]]; then
  boot_own_prefix
  wineserver -w
fi
wineserver -p </dev/null >/dev/null 2>&1

# An administrator's settings placed before the installation: the installer
# keeps them (and this test gets a port of its own).
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$app/config"
sed "s/^port = .*/port = $port/" "$source_dir/packaging/server.conf" >"$app/config/server.conf"

msiexec /i "$(windows_path "$msi")" || fail "msiexec /i exited with $?"
for file in pellavoxserver.exe kelbo.dll config/server.conf web/demo/index.html \
  web/sdk/pellavox.global.js; do
  [[ -f $app/$file ]] || fail "not installed: $file"
done
grep -qx "port = $port" "$app/config/server.conf" || fail "the installation replaced the settings"
wait_until_running
wine reg query 'HKLM\System\CurrentControlSet\Services\pellavoxserver' /v ImagePath 2>/dev/null |
  grep -qF "\"C:\\$program_files\\Pellavox\\pellavoxserver.exe\" --service" ||
  fail "the service does not run the installed program"
serve_client "installed $version ($arch)"
echo "installed $version ($arch) in $program_files: service running, client served"

# The vendor's library in place of the simulated one (a copy with bytes of
# its own at the end, so it still loads), the administrator's edit, and a
# file of the package lost; a repair that reinstalls every file brings back
# the lost one and leaves the other two alone.
printf 'VENDOR LIBRARY' >>"$app/kelbo.dll"
echo "# edited by the administrator" >>"$app/config/server.conf"
rm "$app/web/demo/demo.css"
msiexec /i "$(windows_path "$msi")" REINSTALL=ALL REINSTALLMODE=amus || fail "the repair exited with $?"
[[ -f $app/web/demo/demo.css ]] || fail "the repair did not restore a lost file"
[[ $(tail -c 14 "$app/kelbo.dll") == 'VENDOR LIBRARY' ]] || fail "the repair replaced the vendor's library"
wait_until_running
serve_client "repaired"
echo "repaired: lost file back, vendor's library and settings kept"

# A higher version over this one.
IFS=. read -r major minor patch <<<"$version"
next="$major.$minor.$((patch + 1))"
bash "$source_dir/packaging/windows/build-msi.sh" "$build/bin" "$next" "$work/pellavox-next.msi"
starts=$(service_starts)
msiexec /i "$(windows_path "$work/pellavox-next.msi")" || fail "the upgrade exited with $?"
wait_for_version "$next"
[[ $(installed_entries) == 1 ]] || fail "installed programs list $(installed_entries) Pellavox entries"
tail -n 1 "$app/config/server.conf" | grep -qx "# edited by the administrator" ||
  fail "the upgrade lost the edited settings"
[[ $(tail -c 14 "$app/kelbo.dll") == 'VENDOR LIBRARY' ]] || fail "the upgrade replaced the vendor's library"
wait_until_running
(($(service_starts) > starts)) || fail "the service was not started again by the upgrade"
serve_client "upgraded to $next"
echo "upgraded to $next: one entry, settings and vendor's library kept, service running"

msiexec /x "$(windows_path "$work/pellavox-next.msi")" || fail "msiexec /x exited with $?"
[[ -z $(service_state) ]] || fail "the service is still registered: $(service_state)"
[[ $(installed_entries) == 0 ]] || fail "still in the installed programs"
for file in pellavoxserver.exe web; do
  [[ ! -e $app/$file ]] || fail "left after the uninstall: $file"
done
for file in config/server.conf kelbo.dll logs/websocket_service.log; do
  [[ -e $app/$file ]] || fail "the uninstall removed $file, which the README says stays"
done
echo "uninstalled: service and program gone; settings, reader library and logs kept"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "Windows installer under Wine: passed"
