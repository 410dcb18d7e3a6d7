#!/usr/bin/env bash
# Runs one program of two builds on the same arguments, each with a fixed
# clock, counted identifiers and a fixed hash order (QT_HASH_SEED=0), in turn
# into one fresh folder, and compares every row the two runs stored.
#
# Usage: tools/stored-rows/compare.sh BUILD_A BUILD_B PROGRAM [ARG ...]
#   PROGRAM is a path inside each build (tools/export-demo/ExportDemo); the
#   preload library and stored-rows are taken from BUILD_A for both runs;
#   an argument {folder} is replaced by an empty folder, the same path for
#   both runs (stored rows may hold paths), taken in turn.
# Prints "same stored rows" and exits 0, or prints the first differences
# and exits 1. The dumps stay in the folder printed first.
set -euo pipefail
if [ $# -lt 3 ]; then
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
a=$(cd "$1" && pwd); b=$(cd "$2" && pwd); program=$3; shift 3
work=$(mktemp -d /tmp/stored-rows.XXXXXX)
echo "runs and dumps in $work"
for side in a b; do
  build=${!side}
  rm -rf "$work/run"; mkdir -p "$work/run"
  args=()
  for arg in "$@"; do args+=("${arg//\{folder\}/$work/run/cache}"); done
  QT_HASH_SEED=0 LD_PRELOAD="$a/tools/stored-rows/libfixed-clock-ids.so" "$build/$program" "${args[@]}" \
    >"$work/$side.out" 2>&1 || { echo "$side: $program failed (exit $?), see $work/$side.out"; exit 1; }
  "$a/tools/stored-rows/stored-rows" "$work/run" >"$work/$side.rows"
  mv "$work/run" "$work/$side"
done
rows=$(wc -l <"$work/a.rows")
if cmp -s "$work/a.rows" "$work/b.rows"; then
  echo "same stored rows ($rows rows)"
  exit 0
fi
echo "stored rows differ ($rows rows in A, $(wc -l <"$work/b.rows") in B):"
diff "$work/a.rows" "$work/b.rows" | head -40
exit 1
