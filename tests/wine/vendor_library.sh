#!/usr/bin/env bash
# The vendor library as 32-bit Windows readers ship it, under Wine:
# - the 32-bit gateway with a kelbo.dll that exports decorated __stdcall
#   names only (_ZRD_InitComm@4) starts and serves a card read;
# - a kelbo.dll of the other width beside either gateway fails the start
#   with a line naming both widths and what to install, just before the two
#   lines every failed load gives.
#
#   tests/wine/vendor_library.sh <32-bit build's bin/> <64-bit build's bin/>
#
# Runs in $WINEPREFIX when it names a prefix that exists (the test command's;
# with wine32 installed a 64-bit prefix runs both widths), else in one of its
# own, made here and removed at the end.
set -euo pipefail

bin32=$(cd "${1:?usage: vendor_library.sh <32-bit bin directory> <64-bit bin directory>}" && pwd)
bin64=$(cd "${2:?usage: vendor_library.sh <32-bit bin directory> <64-bit bin directory>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
wait_seconds=60
version=$(sed -n 's/^project(pellavox VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")

work=$(mktemp -d /tmp/pellavox-vendor-library.XXXXXX)
source "$here/wine_env.sh"
use_prefix "$work"

gateway_pid=
cleanup() {
  local status=$?
  if [[ -n $gateway_pid ]]; then kill "$gateway_pid" 2>/dev/null || true; fi
  if [[ -n ${own_prefix:-} ]]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

boot_own_prefix

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A gateway directory: the exe of one build, the library of another, the
# log in the directory's logs/ only.
make_app() {
  local app=$1 exe_dir=$2 library=$3
  mkdir -p "$app/config"
  cp "$exe_dir/pellavoxserver.exe" "$app/"
  cp "$library" "$app/kelbo.dll"
  printf '[server]\nhost = 127.0.0.1\nport = %s\n[logging]\nconsole_output = false\n' \
    "$(free_port)" >"$app/config/server.conf"
}

log_lines() {
  sed -e 's/\r$//' -e 's/^[0-9-]* [0-9:.]* //' "$1/logs/websocket_service.log" 2>/dev/null || true
}

# --- decorated names: the fallback binds every entry point --------------------
app=$work/decorated
make_app "$app" "$bin32" "$bin32/decorated/kelbo.dll"
port=$(sed -n 's/^port = //p' "$app/config/server.conf")
(cd "$app" && exec wine pellavoxserver.exe </dev/null >/dev/null 2>&1) &
gateway_pid=$!
deadline=$((SECONDS + wait_seconds))
until log_lines "$app" | grep -qF "WebSocket server listening on 127.0.0.1:$port"; do
  if ! kill -0 "$gateway_pid" 2>/dev/null || ((SECONDS >= deadline)); then
    fail "32-bit gateway with decorated exports: not listening"
    log_lines "$app" | grep -F '[ERROR]' >&2 || true
    break
  fi
  sleep 0.1
done
if log_lines "$app" | grep -qF "listening on 127.0.0.1:$port"; then
  "$python" "$here/../packaging/card_client.py" "$port" ||
    fail "32-bit gateway with decorated exports: the client was not served"
fi
kill "$gateway_pid" 2>/dev/null || true
wait "$gateway_pid" 2>/dev/null || true
gateway_pid=
echo "decorated __stdcall exports: bound and served"

# --- the other width: the start fails and says which ---------------------------
# Expects exit 1 and, in this order, the width line and the two lines of a
# failed load (193: ERROR_BAD_EXE_FORMAT).
expect_width_failure() {
  local name=$1 exe_dir=$2 library=$3 expected=$4
  local app=$work/$name code=0
  make_app "$app" "$exe_dir" "$library"
  (cd "$app" && timeout 120 wine pellavoxserver.exe </dev/null >/dev/null 2>&1) || code=$?
  [[ $code -eq 1 ]] || fail "$name: exit code $code, expected 1"
  local errors
  errors=$(log_lines "$app" | grep -F '[ERROR]' | grep -vF 'Failed to start service' || true)
  local want
  want=$(printf '[ERROR] %s\n[ERROR] Failed to initialize KelboSDK\n[ERROR] load .so failed, err=193.' \
    "$expected")
  [[ $errors == "$want" ]] || fail "$name: ERROR lines were
$errors
expected
$want"
  echo "$name: $expected"
}

expect_width_failure "32-bit-gateway-64-bit-library" "$bin32" "$bin64/kelbo.dll" \
  "kelbo.dll is a 64-bit library and this gateway is 32-bit: install the 64-bit gateway (pellavox-$version-x64.msi) or the reader vendor's 32-bit kelbo.dll instead"
expect_width_failure "64-bit-gateway-32-bit-library" "$bin64" "$bin32/kelbo.dll" \
  "kelbo.dll is a 32-bit library and this gateway is 64-bit: install the 32-bit gateway (pellavox-$version-x86.msi) or the reader vendor's 64-bit kelbo.dll instead"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "vendor library under Wine: passed"
