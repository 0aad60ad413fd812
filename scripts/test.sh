#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test three times
# over: a plain build, AddressSanitizer + UndefinedBehaviorSanitizer, and
# ThreadSanitizer for the server-facing tests; then the web client's tests,
# the fuzz targets, clang's check of the lock annotations and the Windows
# builds (64-bit in full, 32-bit lean) under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/check_layers.sh  # folders include only downward (README, Layout)

# Installs the Debian packages of "$@" that are missing (as root); options
# for apt-get come first, up to "--".
ensure_packages() {
  local options=()
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  shift
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages (install as root): ${missing[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${options[@]}" "${missing[@]}"
}

install_packages() {
  ensure_packages -- cmake g++ libgtest-dev libgmock-dev nlohmann-json3-dev python3 python3-websockets
  # Node.js may come from outside Debian's packages (with its own npm); only
  # ask Debian for it when the commands are missing.
  command -v node >/dev/null 2>&1 || ensure_packages -- nodejs
  command -v npm >/dev/null 2>&1 || ensure_packages -- npm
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
ensure_packages -- chromium fonts-wqy-microhei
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
ensure_packages --no-install-recommends -- clang libclang-rt-14-dev
bash tests/fuzz/run.sh
echo "fuzzing: $((SECONDS - fuzz_start)) s"
# ---- end of fuzzing ----------------------------------------------------------

# ---- lock contracts ----------------------------------------------------------
# clang checks the annotated locks (GUARDED_BY, REQUIRES, ...) as errors; the
# gateway and the simulated reader are enough, the tests carry no annotations.
CC=clang CXX=clang++ cmake -S . -B build-clang -DPELLAVOX_THREAD_SAFETY=ON \
  -DPELLAVOX_BUILD_TESTS=OFF >/dev/null
cmake --build build-clang -j2 --target pellavoxserver
# ---- end of lock contracts ---------------------------------------------------

# ---- windows cross build -----------------------------------------------------
# pellavoxserver.exe and kelbo.dll cross-built with mingw-w64 (static runtime)
# into build-win/, and their tests run there by ctest under Wine (the
# toolchain's emulator, cmake/wine-run.sh). Wine runs headless in a private
# prefix made once per run; WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES are
# exported for tests that drive Wine themselves. A persistent wineserver makes
# every Wine start fast and is ended on every way out.
windows_start=$SECONDS
# wine32 comes from the i386 architecture: it runs the 32-bit build in the
# same 64-bit prefix.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "the 32-bit Windows tests need the i386 architecture (as root): dpkg --add-architecture i386" >&2
    exit 1
  fi
  dpkg --add-architecture i386
fi
ensure_packages --no-install-recommends -- wine wine64 wine32 g++-mingw-w64-x86-64-posix \
  g++-mingw-w64-i686-posix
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
echo "windows cross build and tests under Wine: $((SECONDS - windows_start)) s"

# The 32-bit build (build-win32/), for vendor libraries that come as 32-bit
# DLLs, in the same prefix: the card end-to-end tests and one service life
# (the whole suite ran on the 64-bit build); then each width's gateway with
# the other's kelbo.dll, and the 32-bit one with decorated __stdcall names.
# Both programs import system DLLs only.
windows32_start=$SECONDS
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DPELLAVOX_BUILD_TESTS=ON -DPELLAVOX_TEST_FOLDERS=card >/dev/null
cmake --build build-win32 -j2
ctest --test-dir build-win32 --output-on-failure -j2 -R '^card\.GatewayEndToEnd\.|^wine\.'
bash tests/wine/vendor_library.sh build-win32/bin build-win/bin
for exe in build-win/bin/pellavoxserver.exe build-win32/bin/pellavoxserver.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f)
  if grep -viqxE 'advapi32\.dll|kernel32\.dll|msvcrt\.dll|ws2_32\.dll' <<<"$imports"; then
    echo "$exe imports more than system DLLs:" $imports >&2
    exit 1
  fi
done
wineserver -k >/dev/null 2>&1 || true
trap - EXIT
echo "windows 32-bit build and tests under Wine: $((SECONDS - windows32_start)) s"
# ---- end of windows ------------------------------------------------------------

# ---- installers --------------------------------------------------------------
# The Debian package (cpack in build/) installed, run as its unit would, upgraded
# and purged; the MSIs (target msi in build-win/, then build-win32/) installed,
# repaired, upgraded and removed under Wine in the Windows block's prefix
# (tests/packaging).
packages_start=$SECONDS
ensure_packages --no-install-recommends -- wixl msitools lintian systemd
(cd build && cpack -G DEB >/dev/null)
bash tests/packaging/deb_check.sh build/pellavox_*_*.deb
cmake --build build-win --target msi
bash tests/packaging/msi_check.sh build-win
cmake --build build-win32 --target msi
bash tests/packaging/msi_check.sh build-win32
echo "installers: $((SECONDS - packages_start)) s"
# ---- end of installers -------------------------------------------------------
