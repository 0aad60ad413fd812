#!/usr/bin/env bash
# The Debian package's life on this machine, as root: installed with apt-get,
# its files, conffile, user and unit checked, the program run the way the
# unit runs it (tests/packaging/unit_run.py: no systemd runs here as process
# 1), an upgrade that keeps the edited settings, a purge that leaves nothing
# of the package behind, and lintian.
#
#   tests/packaging/deb_check.sh <pellavox_<version>_<arch>.deb>
set -euo pipefail

deb=$(realpath "${1:?usage: deb_check.sh <package.deb>}")
here=$(cd "$(dirname "$0")" && pwd)
unit=/lib/systemd/system/pellavoxserver.service
conf=/etc/pellavox/server.conf
work=$(mktemp -d /tmp/pellavox-deb.XXXXXX)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect() {  # expect <description> <command...>
  local what=$1
  shift
  "$@" >/dev/null 2>&1 || fail "$what"
}

cleanup() {
  local status=$?
  if dpkg -s pellavox >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y pellavox >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >"$work/apt.txt" 2>&1 || {
  cat "$work/apt.txt" >&2
  return 1
}; }

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian"
fi

if dpkg -s pellavox >/dev/null 2>&1; then apt_get purge pellavox; fi
apt_get install "$deb"
version=$(dpkg-query -W -f '${Version}' pellavox)
echo "installed pellavox $version"

for file in /usr/lib/pellavox/pellavoxserver /usr/lib/pellavox/libkelbo.so "$conf" "$unit" \
  /usr/share/pellavox/web/demo/index.html /usr/share/pellavox/web/sdk/pellavox.global.js; do
  [[ -f $file ]] || fail "missing $file"
done
[[ $(readlink /usr/lib/pellavox/config) == /etc/pellavox ]] || fail "config is not a link to /etc/pellavox"
[[ $(readlink /usr/lib/pellavox/logs) == /var/log/pellavox ]] || fail "logs is not a link to /var/log/pellavox"
dpkg-query -W -f '${Conffiles}' pellavox | grep -q " $conf " || fail "$conf is not a conffile"
grep -qx 'host = 127.0.0.1' "$conf" || fail "the installed settings do not listen on 127.0.0.1 only"
[[ $(stat -c %U:%a /var/log/pellavox) == pellavox:750 ]] || fail "/var/log/pellavox not pellavox's, 750"
[[ $(getent passwd pellavox | cut -d: -f7) == */nologin || $(getent passwd pellavox | cut -d: -f7) == */false ]] ||
  fail "pellavox can log in"
[[ $(id -u pellavox) -lt 1000 ]] || fail "pellavox is not a system user"
groups=$(id -nG pellavox)
for group in dialout plugdev; do
  if getent group "$group" >/dev/null; then
    [[ " $groups " == *" $group "* ]] || fail "pellavox not in $group"
  fi
done
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
fi
# As the service's user: a run as root would leave a log file the service
# cannot write.
as_service_user() { setpriv --reuid pellavox --regid pellavox --init-groups -- "$@"; }
(cd / && as_service_user /usr/lib/pellavox/pellavoxserver --help) | grep -q 'pellavoxserver.service' ||
  fail "the usage text does not name the unit"

# The administrator's edit: a port of this test's own.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/^port = .*/port = $port/" "$conf"
/usr/bin/python3 "$here/unit_run.py" --user pellavox --groups dialout,plugdev --port "$port" \
  --log /var/log/pellavox/websocket_service.log -- /usr/lib/pellavox/pellavoxserver ||
  fail "the program did not run as its unit would"

# A later version over this one: the same files with a higher version number.
dpkg-deb -R "$deb" "$work/next"
sed -i "s/^Version: .*/Version: $version.1/" "$work/next/DEBIAN/control"
dpkg-deb -b "$work/next" "$work/pellavox_next.deb" >/dev/null
apt_get install "$work/pellavox_next.deb"
[[ $(dpkg-query -W -f '${Version}' pellavox) == "$version.1" ]] || fail "the upgrade did not install"
grep -qx "port = $port" "$conf" || fail "the upgrade lost the edited $conf"
echo "upgraded to $version.1, edited settings kept"

apt_get purge pellavox
for path in /usr/lib/pellavox /usr/share/pellavox /etc/pellavox /var/log/pellavox "$unit" \
  /etc/systemd/system/multi-user.target.wants/pellavoxserver.service; do
  [[ ! -e $path && ! -L $path ]] || fail "purge left $path"
done
echo "purged"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "Debian package: passed"
