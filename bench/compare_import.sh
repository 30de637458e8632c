#!/usr/bin/env bash
# Times whole runs of gazconv-import beside cp of the same export, paired and
# in turns (run_in_turns), pinned to two cores.
#   bench/compare_import.sh [-r ROUNDS] [-c CORES] [EXPORT]
# EXPORT is the download to import, by default the all-bodies CSV of the
# tests (3.7 MB). The program is copied into a fresh folder first, as
# compare_runs.sh does; each run of gazconv-import replaces lushgaz.txt
# there, each run of cp copies the export to a new name. CORES is the
# taskset list, 0,1 by default. Builds the bench preset first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=200
cores=0,1
while getopts "r:c:" option; do
    case $option in
        r) rounds=$OPTARG ;;
        c) cores=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
export_file=$(realpath "${1:-$root/tests/data/nomenclature/searchresults-2024-01-29.csv}")

(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
tools=$root/build/bench/bench
work=$(mktemp -d "${TMPDIR:-/tmp}/gazconv-import-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
name=export.${export_file##*.}
cp "$export_file" "$work/$name"
cp "$root/build/bench/gazconv-import" "$work/gazconv-import"

echo "export: $(stat -c %s "$work/$name") bytes; cores $cores"
taskset -c "$cores" "$tools/run_in_turns" "$rounds" "$work" \
    -- cp "$name" copy.bin -- "$work/gazconv-import" "$name"
(cd "$work" && ./gazconv-import "$name" 2>/dev/null && echo "lushgaz.txt: $(stat -c %s lushgaz.txt) bytes")
