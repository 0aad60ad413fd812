#!/usr/bin/env bash
# One service life of the Windows build through Wine's service control
# manager: install (twice), start, a WebSocket client served by the running
# service (welcome, port opened, an identity card read through kelbo.dll),
# start again, stop, uninstall (twice).
#
#   tests/wine/service_life.sh <directory with pellavoxserver.exe and kelbo.dll>
#
# Runs in a Wine prefix of its own, made here and removed at the end: the
# service is installed to start automatically, and Wine starts such a
# service with every new session of its prefix. A service lives only as long
# as the Wine session, so a persistent wineserver holds the session from
# before the install to after the uninstall. The service is uninstalled on
# every way out.
set -euo pipefail

bin=$(cd "${1:?usage: service_life.sh <directory of the Windows build>}" && pwd)
python=/usr/bin/python3
wait_seconds=60

work=$(mktemp -d /tmp/pellavox-wine-service.XXXXXX)
app=$work/app
export WINEPREFIX=$work/prefix
source "$(dirname "$0")/wine_env.sh"

# pellavoxserver.exe with the given arguments; its standard output in $out,
# its exit code in $code.
run() {
  code=0
  out=$(cd "$app" && wine pellavoxserver.exe "$@" 2>>"$work/wine-stderr.txt") || code=$?
  out=${out//$'\r'/}  # the Windows console's line ends
}

log_text() { cat "$app/logs/websocket_service.log" 2>/dev/null || true; }

# Waits until the service log has a line ending in the text.
wait_for_log() {
  local text=$1 deadline=$((SECONDS + wait_seconds))
  until log_text | grep -qF -- "$text"; do
    if ((SECONDS >= deadline)); then
      fail "no log line \"$text\" within ${wait_seconds}s"
      return 1
    fi
    sleep 0.1
  done
}

expect_log() {
  log_text | grep -qF -- "$1" || fail "no log line \"$1\""
}

# One command: its exit code and its result line on standard output.
step() {
  local expected_code=$1 expected_line=$2
  shift 2
  run "$@"
  echo "pellavoxserver.exe $*: $out (exit $code)"
  [[ $code -eq $expected_code ]] || fail "$*: exit code $code, expected $expected_code"
  grep -qxF -- "$expected_line" <<<"$out" || fail "$*: no line \"$expected_line\" in: $out"
}

cleanup() {
  local status=$?
  if [[ -f $app/pellavoxserver.exe && -d $WINEPREFIX ]]; then
    (cd "$app" && timeout 60 wine pellavoxserver.exe --uninstall >/dev/null 2>&1) || true
  fi
  wineserver -k 2>/dev/null || true
  if ((status != 0)); then
    echo "--- service log ---" >&2
    log_text >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

mkdir -p "$app/config" "$WINEPREFIX"
cp "$bin/pellavoxserver.exe" "$bin/kelbo.dll" "$app/"
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Console output off: each command then prints its result line only.
printf '[server]\nhost = 127.0.0.1\nport = %s\n[logging]\nconsole_output = false\nlog_level = DEBUG\n' \
  "$port" >"$app/config/server.conf"

# The prefix is made in a session of its own, which must have ended before
# the persistent one starts (a service manager of the first session would
# otherwise still be answering the first commands).
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p

step 0 "Windows service installed successfully" --install
expect_log "Windows service installed successfully: pellavoxserver"
step 0 "Windows service installed successfully" --install
expect_log "[WARNING] Service already exists: pellavoxserver"

step 0 "Windows service started successfully" --start
wait_for_log "WebSocket server listening on 127.0.0.1:$port"
wait_for_log "Entering service main loop..."
# Wine passes the installed name to the entry point, whatever the table says.
expect_log "[INFO] Service name: pellavoxserver"
# The service runs in C:\windows: a relative PID file lands there.
[[ -f $WINEPREFIX/drive_c/windows/websocket_service.pid ]] || fail "no PID file in C:\\windows"

"$python" - "$port" <<'PY' || fail "the WebSocket client was not served"
import asyncio, json, sys
import websockets

async def main(port):
    async with websockets.connect("ws://127.0.0.1:%s/" % port, open_timeout=30) as ws:
        welcome = json.loads(await asyncio.wait_for(ws.recv(), 30))
        assert welcome["_act"] == "welcome", welcome
        await ws.send('{"_act":"openPort","_tflag":1}')
        opened = json.loads(await asyncio.wait_for(ws.recv(), 30))
        assert opened["code"] == 0 and opened["_tflag"] == 1, opened
        await ws.send('{"_act":"readIDCard","_tflag":2}')
        card = json.loads(await asyncio.wait_for(ws.recv(), 30))
        assert card["code"] == 0 and card["_tflag"] == 2, card
        assert len(card["retData"]["idNumber"]) == 18, card["retData"]
        assert card["retData"]["photoBase64"], "no photo"
        print("client served: welcome, openPort, readIDCard", card["retData"]["idNumber"])

asyncio.run(main(int(sys.argv[1])))
PY

step 0 "Windows service is already running" --start

step 0 "Windows service stopped successfully" --stop
wait_for_log "Service stopped gracefully"
expect_log "[INFO] Service stopped successfully"
expect_log "[INFO] === Windows Service Main Function Ended ==="
[[ ! -e $WINEPREFIX/drive_c/windows/websocket_service.pid ]] || fail "PID file left after the stop"

step 0 "Windows service uninstalled successfully" --uninstall
expect_log "Windows service uninstalled successfully: pellavoxserver"
step 0 "Windows service uninstalled successfully" --uninstall
expect_log "[WARNING] Service 'pellavoxserver' does not exist or is already uninstalled."
step 1 "Windows service is not installed" --start

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "service life under Wine: passed"
