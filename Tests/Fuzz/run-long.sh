#!/usr/bin/env bash
# The long fuzzing run: every target for 10 minutes (or the seconds given), up to 6 at once.
#   run-long.sh [seconds per target] [targets at once]
set -euo pipefail
exec bash "$(dirname "$0")/run.sh" --seconds "${1:-600}" --parallel "${2:-6}" --jobs "${KERFIX_JOBS:-$(nproc)}" \
  --tree "${KERFIX_FUZZ_TREE:-$(cd "$(dirname "$0")/../.." && pwd)/build/fuzz}"
