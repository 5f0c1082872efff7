#!/usr/bin/env bash
# Configures and builds the project in build/ (Release with debug info). Arguments name the targets to build
# (all of them when none). Every core is used unless CMAKE_BUILD_PARALLEL_LEVEL gives the job count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$root/build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
