#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each one for
# FUZZ_SECONDS (default 30) on a copy of its seed corpus, so what a run
# learns stays in build-fuzz/fuzz/<target>/corpus. Exits non-zero when a
# target fails; its output and the input that failed are in
# build-fuzz/fuzz/<target>/. Needs clang, libclang-rt-14-dev and
# nlohmann-json3-dev (scripts/test.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPELLAVOX_FUZZ=ON -DPELLAVOX_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j2 --target pellavox_fuzz

failed=()
for source in tests/fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  name=${target#fuzz_}
  work=build-fuzz/fuzz/$name
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp tests/fuzz/corpus/"$name"/* "$work/corpus/"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$work/")
  [[ -f tests/fuzz/$name.dict ]] && args+=(-dict="tests/fuzz/$name.dict")
  status=ok
  if ! "build-fuzz/bin/$target" "${args[@]}" "$work/corpus" >"$work/output.txt" 2>&1; then
    status=FAILED
    failed+=("$target")
    tail -n 60 "$work/output.txt"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/output.txt")
  echo "$target: ${runs:-?} executions in ${seconds} s, $status"
done

if ((${#failed[@]})); then
  echo "fuzzing failed: ${failed[*]} (see build-fuzz/fuzz/)" >&2
  exit 1
fi
