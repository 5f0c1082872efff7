#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers in build-asan/ and runs every test
# there: the unit tests (one run of talmo_tests), then the self-test rows and program checks through ctest.
# Any finding fails the run. The system OpenGL driver libraries are loaded for the whole run of each
# of our programs: the graphics library, unloaded at exit, would otherwise leave its never-freed allocations
# behind as leaks of an unknown module; what the driver still leaks is ignored by Tools/Sanitizers/lsan.supp.
# Arguments go to ctest (for example -R selftest.Footsteps58).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
out="$root/build-asan"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALMO_SANITIZE=ON >/dev/null
cmake --build "$out" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target talmorune talmo_tests

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/Tools/Sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The sanitizer runtime comes first; then the libraries our programs load and unload at run time.
preload=$(gcc -print-file-name=libasan.so)
lib=/usr/lib/x86_64-linux-gnu
for l in libGLX_mesa.so.0 libEGL_mesa.so.0 dri/swrast_dri.so; do
  [ -e "$lib/$l" ] && preload="$preload $lib/$l"
done
# Only our programs get it: an uninstrumented program (python, ctest) under the runtime reports its own leaks.
export TALMO_GAME_PRELOAD=$preload

LD_PRELOAD=$preload "$out/talmo_tests"
cd "$out"
ctest --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-4}" -R '^(selftest|program)\.' "$@"
