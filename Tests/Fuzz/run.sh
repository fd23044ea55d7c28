#!/usr/bin/env bash
# Builds the fuzz targets in a clang tree of their own and runs each for a while over its seeds
# (corpus/<target>/, read only) and what earlier runs in the same tree found. Prints each
# target's executions; fails when any target finds a crash, a leak, undefined behaviour, a
# broken property or an input that runs longer than 25 s. A finding is kept as
# <tree>/findings/<target>-<kind>-<hash>: run the target on that file to see it again.
#
#   run.sh [--seconds N] [--parallel N] [--jobs N] [--tree DIR]
#     --seconds   time per target (default 20)
#     --parallel  targets run at once (default 2)
#     --jobs      compile jobs (default: all cores)
#     --tree      build tree (default build/fuzz)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

seconds=20
parallel=2
jobs=$(nproc)
tree=$source_dir/build/fuzz
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

mkdir -p "$tree"
tree=$(cd "$tree" && pwd)
cmake -S "$source_dir" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKERFIX_BUILD_FUZZERS=ON "-DKERFIX_SANITIZE=fuzzer-no-link;address;undefined" \
  -DKERFIX_BUILD_TESTS=OFF -DKERFIX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$tree" --target kerfix_fuzzers -j "$jobs"

targets=()
for seeds in "$here"/corpus/*/; do
  target=$(basename "$seeds")
  if [ -x "$tree/Tests/Fuzz/$target" ]; then targets+=("$target"); else echo "$target: not built in this tree" >&2; fi
done
[ ${#targets[@]} -gt 0 ] || { echo "run.sh: no fuzz target built" >&2; exit 1; }

mkdir -p "$tree/findings" "$tree/logs"
rm -f "$tree"/logs/*.status
run_target() {
  local target=$1
  local options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1
                 -artifact_prefix="$tree/findings/$target-")
  [ -f "$here/$target.dict" ] && options+=(-dict="$here/$target.dict")
  mkdir -p "$tree/corpus/$target"
  # New inputs go to the tree's corpus; the committed seeds are only read.
  local status=0
  (cd "$tree/logs" && "$tree/Tests/Fuzz/$target" "${options[@]}" "$tree/corpus/$target" "$here/corpus/$target") \
    >"$tree/logs/$target.log" 2>&1 || status=$?
  echo "$status" >"$tree/logs/$target.status"
}

echo "== fuzzing ${#targets[@]} targets for ${seconds} s each, $parallel at a time" >&2
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$target" &
done
wait
failed=()
for target in "${targets[@]}"; do
  status=$(cat "$tree/logs/$target.status")
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$tree/logs/$target.log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$tree/logs/$target.log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "$target: ${executions:-?} executions (${rate:-?}/s), no finding"
  else
    echo "$target: FINDING after ${executions:-?} executions; log $tree/logs/$target.log"
    grep -E "^(SUMMARY|property broken|==[0-9]+==ERROR)|Test unit written" "$tree/logs/$target.log" | head -n 5
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing found faults in: ${failed[*]}" >&2; exit 1; }
