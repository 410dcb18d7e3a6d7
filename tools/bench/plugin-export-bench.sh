#!/usr/bin/env bash
# The first export through the plug-in library's C functions against the
# same export through the export transaction directly, on one generated
# building (default --objects 10000 --triangles 1000000; openings and level
# outlines come on top). Each round runs the direct export demo and the
# tester host (three sessions each) on fresh caches, alternating; the report
# takes the first export of the building from each, wall and CPU time of
# the exporting thread, and the tester's session start-up and teardown.
# Both exports carry the settings the export-models panel gives a new
# stream: a custom choice of no parameters.
# Target: the library's first export at most 1.15 times the direct one.
# Usage: tools/bench/plugin-export-bench.sh [--rounds n] [--objects n] [--triangles n]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ME_BUILD_FOLDER:-$here/build}"
rounds=3
objects=10000
triangles=1000000
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --objects) objects="$2"; shift 2 ;;
    --triangles) triangles="$2"; shift 2 ;;
    *) echo "usage: $0 [--rounds n] [--objects n] [--triangles n]" >&2; exit 2 ;;
  esac
done

cmake --build "$build" --target TesterHost ExportDemo --parallel 3 > /dev/null
demo="$build/tools/export-demo/ExportDemo"
tester="$build/tools/tester-host/TesterHost"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# "wall cpu" of the first export in a run's output.
first_demo() {
  awk '/^Export of version 1/ { on = 1 } on && /bytes written/ { gsub(/[(),]/, ""); print $5, $8; exit }' "$1"
}
first_tester() {
  awk '/^Session 1/ { on = 1 } on && /export of Demo Tower/ { t = 1 } t && /bytes written/ { gsub(/[(),]/, ""); print $5, $8; exit }' "$1"
}
session_times() {
  awk '/^Session 1/ { on = 1 } on && /start-up/ { s = $NF == "s" ? $(NF-1) : $NF } on && /teardown/ { print s, $(NF-1); exit }' "$1"
}

printf 'round  direct wall  cpu     library wall  cpu     start-up  teardown\n'
results="$work/results"
: > "$results"
for r in $(seq "$rounds"); do
  "$demo" --folder "$work/demo$r" --objects "$objects" --triangles "$triangles" --parameters custom \
    > "$work/demo$r.out" 2> /dev/null || { echo "the direct export demo failed:"; tail -5 "$work/demo$r.out"; exit 1; }
  bash "$here/tools/tester-host/run-tester-test.sh" "$tester" --folder "$work/tester$r" --objects "$objects" \
    --triangles "$triangles" > "$work/tester$r.out" 2>&1 || { echo "the tester failed:"; grep -E 'FAIL' "$work/tester$r.out"; exit 1; }
  read -r dw dc < <(first_demo "$work/demo$r.out")
  read -r lw lc < <(first_tester "$work/tester$r.out")
  read -r su td < <(session_times "$work/tester$r.out")
  printf '%5d  %9.3f s  %6.3f  %10.3f s  %6.3f  %6.3f s  %6.3f s\n' "$r" "$dw" "$dc" "$lw" "$lc" "$su" "$td"
  echo "$dw $dc $lw $lc $su $td" >> "$results"
done
grep -m1 '^Models:' "$work/tester1.out" | sed 's/^Models: /Model: /; s/, change set.*/)/'
# The minimum of each column over the rounds (the run least disturbed by the
# machine's other work) and the median.
summary() {
  local label="$1" pick="$2"
  local -a m
  for column in 1 2 3 4 5 6; do
    m[$column]=$(cut -d' ' -f"$column" "$results" | sort -g | awk -v pick="$pick" '
      { v[NR] = $1 } END { print pick == "min" ? v[1] : (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
  done
  awk -v label="$label" -v dw="${m[1]}" -v dc="${m[2]}" -v lw="${m[3]}" -v lc="${m[4]}" -v su="${m[5]}" -v td="${m[6]}" 'BEGIN {
    printf "%s: direct %.3f s (cpu %.3f s), library %.3f s (cpu %.3f s), start-up %.3f s, teardown %.3f s; library / direct: wall %.3f, cpu %.3f\n", label, dw, dc, lw, lc, su, td, lw / dw, lc / dc }'
}
summary "best of $rounds" min
summary "median of $rounds" median
echo "target: the library's first export at most 1.15 times the direct one"
