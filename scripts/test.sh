#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test three times
# over: a plain build, AddressSanitizer + UndefinedBehaviorSanitizer, and
# ThreadSanitizer for the server-facing tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check_layers.sh  # folders include only downward (README, Layout)

install_packages() {
  local wanted=(cmake g++ libgtest-dev libgmock-dev nlohmann-json3-dev python3 python3-websockets)
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  # Node.js may come from outside Debian's packages (with its own npm); only
  # ask Debian for it when the commands are missing.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  if ((${#missing[@]})); then
    if [[ $(id -u) -eq 0 ]]; then
      apt-get update
      DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
    else
      echo "missing packages (install as root): ${missing[*]}" >&2
      exit 1
    fi
  fi
  if [[ -f tests/interop/package.json ]]; then
    (cd tests/interop && npm install --no-audit --no-fund --silent)
  fi
}

build_and_test() {
  local dir=$1 sanitize=$2 label=${3:-}
  cmake -S . -B "$dir" -DPELLAVOX_BUILD_TESTS=ON -DPELLAVOX_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j2
  local args=(--test-dir "$dir" --output-on-failure -j2)
  [[ -n $label ]] && args+=(-L "$label")
  ctest "${args[@]}"
}

install_packages
build_and_test build ""

# ---- web/: JavaScript client and demo page -----------------------------------
# Node tests and the Chromium end-to-end test, against the plain build's
# gateway; the demo's screenshots land in build/web/.
web_packages=()
for p in chromium fonts-wqy-microhei; do
  dpkg -s "$p" >/dev/null 2>&1 || web_packages+=("$p")
done
if ((${#web_packages[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages (install as root): ${web_packages[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${web_packages[@]}"
fi
(cd web && npm install --no-audit --no-fund --silent &&
  PELLAVOX_SERVER="$PWD/../build/bin/pellavoxserver" npm test --silent)
# ---- end of web/ ------------------------------------------------------------

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  build_and_test build-asan "address;undefined"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build_and_test build-tsan "thread" server

# ---- fuzzing -----------------------------------------------------------------
# The libFuzzer targets of tests/fuzz, built with clang in build-fuzz/, 30 s
# each on a copy of their seed corpus (tests/fuzz/run.sh).
fuzz_start=$SECONDS
fuzz_packages=()
for p in clang libclang-rt-14-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || fuzz_packages+=("$p")
done
if ((${#fuzz_packages[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages (install as root): ${fuzz_packages[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${fuzz_packages[@]}"
fi
bash tests/fuzz/run.sh
echo "fuzzing: $((SECONDS - fuzz_start)) s"
# ---- end of fuzzing ----------------------------------------------------------

# ---- windows cross build -----------------------------------------------------
# pellavoxserver.exe and kelbo.dll cross-built with mingw-w64 (static runtime)
# into build-win/, and their tests run there by ctest under Wine (the
# toolchain's emulator, cmake/wine-run.sh). Wine runs headless in a private
# prefix made once per run; WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES are
# exported for tests that drive Wine themselves. A persistent wineserver makes
# every Wine start fast and is ended on every way out.
windows_start=$SECONDS
windows_packages=()
for p in wine wine64 g++-mingw-w64-x86-64-posix; do
  dpkg -s "$p" >/dev/null 2>&1 || windows_packages+=("$p")
done
if ((${#windows_packages[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages (install as root): ${windows_packages[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${windows_packages[@]}"
fi
mkdir -p build-win
export WINEPREFIX="$PWD/build-win/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# Wine's own processes (the server, services.exe, ...) outlive the command
# that starts them: their output goes nowhere, so they hold no pipe of ours.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i </dev/null >/dev/null 2>&1
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DPELLAVOX_BUILD_TESTS=ON >/dev/null
cmake --build build-win -j2
ctest --test-dir build-win --output-on-failure -j2
wineserver -k >/dev/null 2>&1 || true
trap - EXIT
echo "windows cross build and tests under Wine: $((SECONDS - windows_start)) s"
# ---- end of windows ------------------------------------------------------------
