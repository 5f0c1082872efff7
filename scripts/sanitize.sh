#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers in build-asan/ and runs every test
# (unit tests and self-test rows) through ctest there. Any finding fails its test; the only reports ignored are
# the system OpenGL driver's leaks, listed in Tools/Sanitizers/lsan.supp. Arguments go to ctest
# (for example -R selftest.Footsteps58).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
out="$root/build-asan"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALMO_SANITIZE=ON >/dev/null
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/Tools/Sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake --build "$out" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target talmorune talmo_tests
cd "$out"
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@"
