#!/usr/bin/env bash
# Main job: builds the export demo and runs it. It creates a fresh cache
# (in a temporary folder unless --folder is given), exports a generated
# building three times and checks every stored version.
# Usage: tools/run-export.sh [--folder path] [--objects n] [--triangles n] [--seed n]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ME_BUILD_FOLDER:-$here/build}"

bash "$here/tools/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --target ExportDemo --parallel "$(nproc)"
QT_QPA_PLATFORM=offscreen "$build/tools/export-demo/ExportDemo" "$@"
