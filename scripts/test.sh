#!/usr/bin/env bash
# Builds everything and runs every test (unit tests and the self-test runs) through ctest. Extra arguments go to
# ctest. Every core is used unless CMAKE_BUILD_PARALLEL_LEVEL gives the build's job count (and the tests', unless
# CTEST_PARALLEL_LEVEL gives theirs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}" "$@"
