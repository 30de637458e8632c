#!/usr/bin/env bash
# Times whole runs of gazconv programs beside cp of the same source, paired
# and in turns (run_in_turns), on every core and pinned to two free cores.
#   bench/compare_runs.sh [-r ROUNDS] [-f] [-c CORES] [-s SOURCE | -e EXPORT | -n FEATURES | -u FEATURES | -w RECORDS] PROGRAM...
# Every PROGRAM is copied into one fresh folder at the same moment before the
# measurement (a program file that has long sat in the page cache runs
# measurably slower than a fresh copy of the same bytes), and the first one
# a second time: that copy, timed last, is the control, whose difference to
# the first tells the noise of the call.
# The source is the real list by default: gazconv-import's output of the
# IAU export that the tests hold (9054 features), or of EXPORT. SOURCE is a
# lushgaz.txt of your own; with -n the generator writes a list of FEATURES
# features in the published layout, with -u in its own layout (every number
# at the start of its field), with -w the sort's worst case of RECORDS
# records.
# Each round runs cp first, then, untimed, the tighter floor, which pays for
# removing cp's larger file so that no timed command does; then every
# program. The tighter floor (read_reused_write_rename: read the source
# through a reused 64 KiB buffer, write 273143 bytes to a new file, rename it
# over planet10.gaz) is timed too, and every program's own work is its time
# less the floor's, round by round. -f times read_write_rename as well, the
# older floor with its fresh 1 MiB buffer.
# The two-core call is pinned to CORES (taskset's list), by default the two
# cores that were least busy over the two seconds before it. Builds the
# bench preset first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=300
floor=""
cores=""
source=""
kind=real
count=9049
export_file=$root/tests/data/nomenclature/searchresults-2024-01-29.csv
usage="usage: bench/compare_runs.sh [-r ROUNDS] [-f] [-c CORES] [-s SOURCE | -e EXPORT | -n FEATURES | -u FEATURES | -w RECORDS] PROGRAM..."
while getopts "r:fc:s:e:n:u:w:" option; do
    case $option in
        r) rounds=$OPTARG ;;
        f) floor=yes ;;
        c) cores=$OPTARG ;;
        s) source=$(realpath "$OPTARG") ;;
        e) kind=real; export_file=$(realpath "$OPTARG") ;;
        n) kind=published; count=$OPTARG ;;
        u) kind=realistic; count=$OPTARG ;;
        w) kind=worst; count=$OPTARG ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -eq 0 ]; then
    echo "$usage" >&2
    exit 2
fi

# The two cores with the least busy time over two seconds, from /proc/stat.
least_busy_cores() {
    busy() { awk '/^cpu[0-9]/ { print substr($1, 4), $2 + $3 + $4 + $7 + $8 }' /proc/stat; }
    local before after
    before=$(busy)
    sleep 2
    after=$(busy)
    join <(echo "$before" | sort) <(echo "$after" | sort) | awk '{ print $3 - $2, $1 }' | sort -n | head -2 |
        awk '{ print $2 }' | sort -n | paste -sd,
}

(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
tools=$root/build/bench/bench
work=$(mktemp -d "${TMPDIR:-/tmp}/gazconv-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -n "$source" ]; then
    cp "$source" "$work/lushgaz.txt"
elif [ "$kind" = real ]; then
    (cd "$work" && "$root/build/bench/gazconv-import" "$export_file" >/dev/null 2>&1)
else
    "$tools/make_gazetteer" "$kind" "$work/lushgaz.txt" "$count" >/dev/null
fi

# The programs side by side, each named after its place and its file, and
# the control; all copied at the same moment.
copies=()
place=0
for program in "$@"; do
    place=$((place + 1))
    copies+=("$work/$place-$(basename "$program")")
done
control="$work/control-$(basename "$1")"
place=0
for program in "$@"; do
    cp "$program" "${copies[$place]}"
    place=$((place + 1))
done
cp "$1" "$control"
cp "$tools/read_reused_write_rename" "$work/read_reused_write_rename"
cp "$tools/read_write_rename" "$work/read_write_rename"

commands=(-- cp lushgaz.txt planet10.gaz --then "$work/read_reused_write_rename" --base "${copies[0]}")
for copy in "${copies[@]:1}"; do commands+=(-- "$copy"); done
commands+=(--floor "$work/read_reused_write_rename")
if [ -n "$floor" ]; then commands+=(-- "$work/read_write_rename"); fi
commands+=(-- "$control")

echo "source: $(stat -c %s "$work/lushgaz.txt") bytes, $(wc -l <"$work/lushgaz.txt") lines; $(nproc) cores"
echo "every core:"
"$tools/run_in_turns" "$rounds" "$work" "${commands[@]}"
if [ -z "$cores" ]; then cores=$(least_busy_cores); fi
echo "two cores (taskset -c $cores):"
taskset -c "$cores" "$tools/run_in_turns" "$rounds" "$work" "${commands[@]}"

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
