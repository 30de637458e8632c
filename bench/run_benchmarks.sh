#!/usr/bin/env bash
# Times whole runs of gazconv beside cp of the same source file, in turns,
# and prints the median wall times and their ratios: on a realistic gazetteer
# of the size of the real list (9049 features, about 644 KiB) and on the fixed
# sort's worst case (10000 records), with every core and on two
# (`taskset -c 0,1`). Builds the bench preset first (a no-op when it is up to
# date). Needs hyperfine.
#   bench/run_benchmarks.sh [ROUNDS] [RUNS]   (defaults: 10 rounds of 30 runs of each command)
# GAZCONV=path times that executable instead of the one built here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-10}
runs=${2:-30}
realistic_count=9049
worst_count=10000

if ! command -v hyperfine >/dev/null; then
    echo "bench/run_benchmarks.sh needs hyperfine (apt-get install hyperfine)" >&2
    exit 1
fi

cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/gazconv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "${GAZCONV:-build/bench/gazconv}" "$work/gazconv"
mkdir "$work/realistic" "$work/worst"
build/bench/bench/make_gazetteer realistic "$work/realistic/lushgaz.txt" "$realistic_count"
build/bench/bench/make_gazetteer worst "$work/worst/lushgaz.txt" "$worst_count" >/dev/null

# Every wall time in seconds of cp and of gazconv in the current directory,
# one "cp TIME" or "gazconv TIME" line each: the two commands take turns,
# `runs` runs at a time, for `rounds` rounds, so that a drift of the machine
# falls on both. $1 is what hyperfine runs under ("" or a taskset, which the
# commands inherit without a taskset of their own to start each time).
times_in_turns() {
    local round
    for ((round = 0; round < rounds; ++round)); do
        $1 hyperfine -N --style none --warmup 5 --runs "$runs" --export-json "$work/times.json" \
            "cp lushgaz.txt copy.txt" "$work/gazconv" >/dev/null 2>"$work/hyperfine.err" ||
            { cat "$work/hyperfine.err" >&2; exit 1; }
        awk '/"command":/ { command = ($0 ~ /gazconv"/) ? "gazconv" : "cp" }
             /"times": \[/ { inside = 1; next }
             inside && /\]/ { inside = 0 }
             inside { gsub(/[ ,]/, ""); print command, $0 }' "$work/times.json"
    done
    cmp -s copy.txt lushgaz.txt
}

# The median of the times of `command` ($1) on standard input.
median_of() {
    awk -v command="$1" '$1 == command { print $2 }' | sort -g |
        awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

declare -A median
for cores in all two; do
    under=""
    [ "$cores" = two ] && under="taskset -c 0,1"
    for input in realistic worst; do
        cd "$work/$input"
        times_in_turns "$under" >"$work/$input-$cores.times"
        median[$input-$cores-cp]=$(median_of cp <"$work/$input-$cores.times")
        median[$input-$cores]=$(median_of gazconv <"$work/$input-$cores.times")
    done
done

echo "$(nproc) cores; $((rounds * runs)) runs of each command, in turns; median wall times"
echo "realistic: $realistic_count features, $(stat -c %s "$work/realistic/lushgaz.txt") bytes;" \
     "worst case: $worst_count records, $(stat -c %s "$work/worst/lushgaz.txt") bytes"
for cores in all two; do
    awk -v cores="$cores" \
        -v cp="${median[realistic-$cores-cp]}" -v real="${median[realistic-$cores]}" \
        -v worst_cp="${median[worst-$cores-cp]}" -v worst="${median[worst-$cores]}" 'BEGIN {
        label = cores == "all" ? "every core" : "two cores (taskset -c 0,1)"
        printf "%s\n", label
        printf "  %-26s %8.3f ms\n", "cp, realistic file", cp * 1000
        printf "  %-26s %8.3f ms  %.2f x cp\n", "gazconv, realistic file", real * 1000, real / cp
        printf "  %-26s %8.3f ms\n", "cp, worst-case file", worst_cp * 1000
        printf "  %-26s %8.3f ms  %.2f x cp, %.2f x the realistic run\n", "gazconv, worst-case file",
               worst * 1000, worst / worst_cp, worst / real
    }'
done
