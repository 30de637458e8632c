#!/usr/bin/env bash
# Times whole runs of gazconv programs beside cp of the same source, paired
# and in turns (run_in_turns), on every core and pinned to two.
#   bench/compare_runs.sh [-r ROUNDS] [-f] [-s SOURCE | -n FEATURES | -w RECORDS] PROGRAM...
# Every PROGRAM is copied into one fresh folder at the same moment before the
# measurement: a program file that has long sat in the page cache runs
# measurably slower than a fresh copy of the same bytes. SOURCE is the
# lushgaz.txt to convert; without it a list in the real layout of FEATURES
# features (9049 by default) is generated, or with -w the sort's worst case
# of RECORDS records. -f times read_write_rename last, the floor under any
# run: read the source, write 267 KiB to a new file, rename it over
# planet10.gaz. Builds the bench preset first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=300
floor=""
source=""
kind=realistic
count=9049
while getopts "r:fs:n:w:" option; do
    case $option in
        r) rounds=$OPTARG ;;
        f) floor=yes ;;
        s) source=$(realpath "$OPTARG") ;;
        n) count=$OPTARG ;;
        w) kind=worst; count=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -eq 0 ]; then
    echo "usage: bench/compare_runs.sh [-r ROUNDS] [-f] [-s SOURCE | -n FEATURES | -w RECORDS] PROGRAM..." >&2
    exit 2
fi

(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
tools=$root/build/bench/bench
work=$(mktemp -d "${TMPDIR:-/tmp}/gazconv-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -n "$source" ]; then
    cp "$source" "$work/lushgaz.txt"
else
    "$tools/make_gazetteer" "$kind" "$work/lushgaz.txt" "$count" >/dev/null
fi

# The programs side by side, each named after its place and its file.
commands=(-- cp lushgaz.txt planet10.gaz)
copies=()
place=0
for program in "$@"; do
    place=$((place + 1))
    copies+=("$work/$place-$(basename "$program")")
done
place=0
for program in "$@"; do
    cp "$program" "${copies[$place]}"
    place=$((place + 1))
done
for copy in "${copies[@]}"; do commands+=(-- "$copy"); done
if [ -n "$floor" ]; then
    cp "$tools/read_write_rename" "$work/read_write_rename"
    commands+=(-- "$work/read_write_rename")
fi

echo "source: $(stat -c %s "$work/lushgaz.txt") bytes, $(wc -l <"$work/lushgaz.txt") lines; $(nproc) cores"
echo "every core:"
"$tools/run_in_turns" "$rounds" "$work" "${commands[@]}"
echo "two cores (taskset -c 0,1):"
taskset -c 0,1 "$tools/run_in_turns" "$rounds" "$work" "${commands[@]}"

# Every program wrote the same bytes as the first.
reference=""
for copy in "${copies[@]}"; do
    (cd "$work" && "$copy" >/dev/null) || true
    digest=$(cd "$work" && sha256sum planet10.gaz | cut -d' ' -f1)
    if [ -z "$reference" ]; then reference=$digest; elif [ "$digest" != "$reference" ]; then
        echo "$(basename "$copy") wrote other bytes than $(basename "${copies[0]}")" >&2
        exit 1
    fi
done
echo "every program wrote the same planet10.gaz"
