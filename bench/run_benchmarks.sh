#!/usr/bin/env bash
# Times whole runs of gazconv on a generated realistic gazetteer and on the
# fixed sort's worst case, beside cp of the same file, and prints the median
# wall times and their ratios. Builds the bench preset first (a no-op when
# it is up to date). Uses hyperfine when present, else a timed bash loop.
#   bench/run_benchmarks.sh [RUNS] [COUNT]    (defaults: 300 runs, 10000 records)
# GAZCONV=path times that executable instead of the one built here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-300}
count=${2:-10000}
warmup=20

cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/gazconv-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "${GAZCONV:-build/bench/gazconv}" "$work/gazconv"
mkdir "$work/realistic" "$work/worst"
build/bench/bench/make_gazetteer realistic "$work/realistic/lushgaz.txt" "$count"
build/bench/bench/make_gazetteer worst "$work/worst/lushgaz.txt" "$count"

# Median wall time in seconds of `runs` runs of the command in the current directory.
median_seconds() {
    if command -v hyperfine >/dev/null; then
        hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-csv "$work/times.csv" "$*" >/dev/null
        awk -F, 'NR == 2 { print $4 }' "$work/times.csv"
    else
        local i start end
        for ((i = 0; i < warmup; ++i)); do "$@" >/dev/null; done
        for ((i = 0; i < runs; ++i)); do
            start=$EPOCHREALTIME
            "$@" >/dev/null
            end=$EPOCHREALTIME
            echo "$start $end"
        done | awk '{ print $2 - $1 }' | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
    fi
}

declare -A median
for input in realistic worst; do
    cd "$work/$input"
    median[$input-cp]=$(median_seconds cp lushgaz.txt copy.txt)
    median[$input]=$(median_seconds "$work/gazconv")
    cmp -s copy.txt lushgaz.txt
done

echo "$(nproc) cores, $runs runs each, $count records ($(stat -c %s "$work/realistic/lushgaz.txt") bytes)"
awk -v cp="${median[realistic-cp]}" -v real="${median[realistic]}" \
    -v worst_cp="${median[worst-cp]}" -v worst="${median[worst]}" 'BEGIN {
    printf "%-28s %10s %s\n", "median wall time", "ms", "ratio"
    printf "%-28s %10.3f\n", "cp, realistic file", cp * 1000
    printf "%-28s %10.3f %.2f x cp\n", "gazconv, realistic file", real * 1000, real / cp
    printf "%-28s %10.3f\n", "cp, worst-case file", worst_cp * 1000
    printf "%-28s %10.3f %.2f x cp, %.2f x realistic run\n", "gazconv, worst-case file", worst * 1000,
           worst / worst_cp, worst / real
}'
