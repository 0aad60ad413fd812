#!/usr/bin/env bash
# Builds a release gateway, its simulated reader and the load client in
# build-bench/, then prints the benchmark's tables (about three minutes).
# With Node.js and npm present, a reference server on the npm package `ws`
# runs too. Extra arguments go to the load client: --rounds N, --seconds N
# (per round), --before OLD/pellavoxserver (an older build beside this one).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELLAVOX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target pellavoxserver kelbo pellavox_bench >/dev/null
node_args=()
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  (cd bench && npm install --no-audit --no-fund --silent)
  node_args=(--node "$(command -v node)" --node-script bench/node_reference.mjs)
fi
model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "Machine: $(nproc) cores ($model), Linux $(uname -r), $(date -u +%Y-%m-%d)."
echo
exec build-bench/bin/pellavox_bench --gateway build-bench/bin/pellavoxserver "${node_args[@]}" "$@"
