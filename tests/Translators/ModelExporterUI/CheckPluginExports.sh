#!/usr/bin/env bash
# CheckPluginExports.sh <libCorvaneModelExporter.so> <CorvaneModelExporter.h>
# The library's dynamic symbol table holds every function the header lists
# (as code, with C linkage) and QWinWidget's symbols, and nothing else.
set -euo pipefail
library="$1"
header="$2"

expected=$(grep -o 'X([A-Za-z]*)' "$header" | sed 's/X(\(.*\))/\1/' | grep -vx name | sort -u)
count=$(printf '%s\n' "$expected" | wc -l)
if [ "$count" -ne 60 ]; then
  echo "the header lists $count functions, not 60"
  exit 1
fi
declared=$(grep -o '^CORVANE_API [^(]*(' "$header" | sed 's/($//; s/.*[ *]//' | sort -u)
if [ "$declared" != "$expected" ]; then
  echo "the header's declarations and its function list differ:"
  diff <(printf '%s\n' "$declared") <(printf '%s\n' "$expected") || true
  exit 1
fi

symbols=$(nm -D --defined-only -C "$library" | sed 's/^[0-9a-f]* //')
status=0
for name in $expected; do
  if ! grep -qx "T $name" <<<"$symbols"; then
    echo "missing export: $name"
    status=1
  fi
done
others=$(printf '%s\n' "$symbols" | grep -v -x -F -f <(printf 'T %s\n' $expected) |
  grep -v -E '^[A-Za-z] (QWinWidget::|vtable for QWinWidget$|typeinfo for QWinWidget$|typeinfo name for QWinWidget$|non-virtual thunk to QWinWidget::)' || true)
if [ -n "$others" ]; then
  echo "unexpected exports:"
  printf '%s\n' "$others"
  status=1
fi
qwin=$(printf '%s\n' "$symbols" | grep -c 'QWinWidget' || true)
if [ "$qwin" -eq 0 ]; then
  echo "QWinWidget is not exported"
  status=1
fi
if [ "$status" -eq 0 ]; then
  echo "OK: the 60 functions and $qwin QWinWidget symbols, nothing else"
fi
exit "$status"
