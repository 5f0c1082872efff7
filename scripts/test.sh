#!/usr/bin/env bash
# Builds everything and runs every test (unit tests and the self-test runs) through ctest. Extra arguments go to
# ctest. Every core is used unless CMAKE_BUILD_PARALLEL_LEVEL gives the job count (for the build and the tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "$@"
