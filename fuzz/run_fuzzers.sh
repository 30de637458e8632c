#!/usr/bin/env bash
# Runs the libFuzzer targets side by side, one a core, each for a bounded
# time on a working copy of its seed corpus. Usage: fuzz/run_fuzzers.sh [SECONDS_EACH] [EXTRA_LIBFUZZER_FLAGS...]
# Builds the targets first (preset "fuzz", clang). A crash, a failed check or
# a sanitizer report fails the run and prints the input that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

work="$(mktemp -d)"
pids=()
# A run cut short stops the fuzzers it started.
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
# The targets need clang and its libFuzzer runtime: say so, rather than
# leave it to CMake's word on a missing compiler.
wanted="fuzz/run_fuzzers.sh needs clang and its libFuzzer runtime (on Debian: apt-get install clang libclang-rt-14-dev)"
if ! command -v clang++ >/dev/null; then
  echo "$wanted: there is no clang++ on PATH" >&2
  exit 1
fi
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$work/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" >"$work/probe.log" 2>&1; then
  echo "$wanted: clang++ cannot link a fuzz target:" >&2
  cat "$work/probe.log" >&2
  exit 1
fi
cmake --workflow --preset fuzz >/dev/null
status=0
# The targets CMake built, listed once in fuzz/CMakeLists.txt. As many run
# at the same time as there are cores, each for its bounded time on a core of
# its own, and they are reported in turn.
mapfile -t names <build/fuzz/fuzz/fuzz_targets.txt
slots=$(nproc)
declare -A ended_with
running=0
wait_for_one() {
  local ended code=0
  wait -n -p ended || code=$?
  ended_with[$ended]=$code
  running=$((running - 1))
}
for name in "${names[@]}"; do
  while ((running >= slots)); do wait_for_one; done
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  build/fuzz/fuzz/fuzz_$name -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/$name/artifacts/" "$@" \
    "$work/$name/corpus" "fuzz/corpus/$name" >"$work/$name/log" 2>&1 &
  pids+=($!)
  running=$((running + 1))
done
while ((running > 0)); do wait_for_one; done
for i in "${!names[@]}"; do
  name=${names[$i]}
  echo "== fuzz_$name for ${seconds}s"
  if ((ended_with[${pids[$i]}] != 0)); then
    status=1
    tail -n 60 "$work/$name/log"
    for input in "$work/$name/artifacts"/*; do
      [ -f "$input" ] || continue
      echo "-- failing input $(basename "$input") ($(wc -c <"$input") bytes):"
      od -A d -c "$input" | head -n 40
    done
  else
    # A forked run (-fork=N) prints its statistics in other lines, or none.
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$work/$name/log" ||
      grep -E '^#[0-9]+: cov:' "$work/$name/log" | tail -n 1 || true
  fi
done
pids=()  # all ended
exit "$status"
