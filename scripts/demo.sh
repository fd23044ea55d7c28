#!/usr/bin/env bash
# The main job on the built-in sample: installs what is needed, builds the kerfix tool, makes
# the 20-second sample clip and carves it to 18 seconds. Prints the result's path and duration.
# Build tree: build/release (override with KERFIX_BUILD_ROOT); results: out/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

root=${KERFIX_BUILD_ROOT:-build}
cmake -S . -B "$root/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/release" -j "${KERFIX_JOBS:-$(nproc)}" --target kerfix_cli

mkdir -p out
sample=out/sample.mp4
result=out/sample-18s.mp4
[ -e "$sample" ] || scripts/make-sample.sh "$sample"
"$root/release/Tool/kerfix" carve "$sample" --to 18s -o "$result" --force
