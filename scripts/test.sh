#!/usr/bin/env bash
# Installs what is needed, builds Kerfix and runs every test: the optimised build, then the
# suite again under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer. Build trees go to build/ (override with KERFIX_BUILD_ROOT).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh

root=${KERFIX_BUILD_ROOT:-build}
mkdir -p "$root" && root=$(cd "$root" && pwd)
jobs=${KERFIX_JOBS:-$(nproc)}

# run_suite NAME [cmake options]; KERFIX_SKIP_TESTS, a ctest -E pattern, leaves those tests out.
run_suite() {
  local name=$1; shift
  echo "== $name" >&2
  cmake -S . -B "$root/$name" -G Ninja -DKERFIX_BUILD_BENCHMARKS=OFF "$@" >/dev/null
  cmake --build "$root/$name" -j "$jobs"
  ctest --test-dir "$root/$name" -j "$jobs" --output-on-failure --no-tests=error ${KERFIX_SKIP_TESTS:+-E "$KERFIX_SKIP_TESTS"}
}

run_suite release -DCMAKE_BUILD_TYPE=Release -DKERFIX_BUILD_BENCHMARKS=ON
# The installed package: a host project finds the module with find_package and makes a processor.
run_install_check() {
  echo "== installed package" >&2
  rm -rf "$root/install" "$root/consumer"
  cmake --install "$root/release" --prefix "$root/install" >/dev/null
  cmake -S Tests/Consumer -B "$root/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root/install" >/dev/null
  cmake --build "$root/consumer"
  "$root/consumer/kerfix_consumer"
}
run_install_check

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DKERFIX_SANITIZE=address;undefined"
# The fault table's faults are files, signals and timestamps, not threads: the release and
# address-sanitizer suites run it, and ThreadSanitizer has the program's threads from the other
# runs of the whole program (it is half of this suite's time otherwise).
KERFIX_SKIP_TESTS=KerfixToolFault \
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/Tests/tsan-suppressions.txt \
  run_suite tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERFIX_SANITIZE=thread

# Fuzzing: every fuzz target, briefly, over its committed seeds (Tests/Fuzz/run.sh; run-long.sh
# there runs them for longer).
run_fuzzers() {
  bash Tests/Fuzz/run.sh --tree "$root/fuzz" --seconds "${KERFIX_FUZZ_SECONDS:-15}" --parallel "$jobs" --jobs "$jobs"
}

# Windows: the module and the host runtime cross-compiled with mingw-w64; the module's DLL
# exports its three entry points and its picture test (CarvesByPicture), and nothing else.
run_windows_cross_build() {
  echo "== windows cross build" >&2
  cmake -S . -B "$root/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DKERFIX_HOST_MEDIA=OFF -DKERFIX_BUILD_TOOL=OFF -DKERFIX_BUILD_TESTS=OFF \
    -DKERFIX_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$root/windows" -j "$jobs"
  bash scripts/check-dll-exports.sh "$root/windows/Src/libkerfix.dll" \
    'Kerfix::Initialize()' 'Kerfix::Terminate()' 'Kerfix::KerfixFactory::CreateKerfix()' \
    'Kerfix::CarvesByPicture(hubkit::classref::InterfaceRef<spindle::ISequence> const&)'
}

run_fuzzers
run_windows_cross_build
