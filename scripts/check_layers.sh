#!/usr/bin/env bash
# Folders of src/ include only downward. Each folder may include itself and
# the folders below it in this list, never one above it; folders that share
# a level (joined by ',') do not include each other. Includes of anything
# not listed here (build-generated headers, the simulator's) are not judged.
# Prints the offending lines and fails when a folder looks up.
set -euo pipefail
cd "$(dirname "$0")/.."

order="app service card net sdk config log files,text,sync platform"

{ grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' src || true; } |
  awk -v order="$order" '
    BEGIN {
      n = split(order, levels, " ")
      for (i = 1; i <= n; i++) {
        m = split(levels[i], names, ",")
        for (j = 1; j <= m; j++) level[names[j]] = i
      }
    }
    {
      split($0, parts, ":")
      split(parts[1], path, "/")
      from = path[2]
      to = $0
      sub(/^[^"]*"/, "", to)
      sub(/\/.*/, "", to)
      if (!(from in level) || !(to in level) || from == to) next
      if (level[to] <= level[from]) {
        print "check_layers: " from " may not include " to ": " $0
        bad = 1
      }
    }
    END {
      if (bad) {
        print "check_layers: allowed, top to bottom: " order
        exit 1
      }
    }'
