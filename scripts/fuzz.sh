#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, address and undefined-behaviour sanitizers) in build-fuzz/ and runs
# each for a bounded time, side by side, one core each. Usage: scripts/fuzz.sh [SECONDS] [FUZZER...]
# (default 60 s; fuzzers MapLoaderFuzzer and IniFuzzer). Each starts from its kept corpus in Tests/Fuzz/Corpus/;
# new inputs go to build-fuzz/corpus/, and an input that crashes is saved in build-fuzz/crashes/<fuzzer>/ —
# once its fault is mended, copy it into the kept corpus, which the unit tests replay.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=(MapLoaderFuzzer IniFuzzer)
declare -A corpus=([MapLoaderFuzzer]=MapLoader [IniFuzzer]=Ini)

"$root/scripts/setup.sh"
out="$root/build-fuzz"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALMO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
targets=()
for f in "${fuzzers[@]}"; do targets+=(--target "fuzz_$f"); done
cmake --build "$out" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-3}" "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for f in "${fuzzers[@]}"; do
  kept="$root/Tests/Fuzz/Corpus/${corpus[$f]}"
  mkdir -p "$out/corpus/$f" "$out/crashes/$f"
  "$out/fuzz_$f" "$out/corpus/$f" "$kept" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$root/Tools/Fuzz/${corpus[$f]}.dict" -artifact_prefix="$out/crashes/$f/" -print_final_stats=1 \
    >"$out/$f.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${fuzzers[$i]}: no crash in ${seconds} s ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/${fuzzers[$i]}.log" | grep -o '[0-9]*$') inputs)"
  else
    echo "${fuzzers[$i]}: FAILED, see $out/${fuzzers[$i]}.log and $out/crashes/${fuzzers[$i]}/"
    status=1
  fi
done
exit $status
