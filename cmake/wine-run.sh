#!/bin/sh
# Runs a cross-built Windows program under Wine, quietly: the emulator of the
# mingw-w64 toolchain file. The caller's WINEPREFIX (the test command makes a
# private one) and WINEDLLOVERRIDES are kept.
WINEDEBUG=-all
export WINEDEBUG
if [ -z "${WINEDLLOVERRIDES:-}" ]; then
  WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  export WINEDLLOVERRIDES
fi
unset DISPLAY
exec wine "$@"
