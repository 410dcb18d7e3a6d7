#!/bin/sh
# Screenshots of the exporter's dialogs on a fixture cache.
#
#   tools/screenshots.sh [folder]        (default: build/screenshots)
#
# Builds exporter-screenshots in build/ (configuring it when needed) and runs
# it under xvfb-run; extra options after the folder go to the program
# (--dump-resources DIR writes the resource bundle's files).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build/screenshots"}
[ $# -gt 0 ] && shift
if [ ! -f "$root/build/build.ninja" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$root/build" --target exporter-screenshots --parallel "${JOBS:-3}"
mkdir -p "$out"
exec xvfb-run -a "$root/build/tools/screenshots/exporter-screenshots" --out "$out" "$@"
