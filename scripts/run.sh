#!/usr/bin/env bash
# Builds the gateway and its simulated card reader, then runs the gateway in
# the foreground on its defaults (ws://0.0.0.0:17798/). Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j2 --target pellavoxserver kelbo
exec build/bin/pellavoxserver "$@"
