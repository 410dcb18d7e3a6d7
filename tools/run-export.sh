#!/usr/bin/env bash
# Main job: builds the plug-in library and the tester host and runs the
# tester. It loads libCorvaneModelExporter.so as a host plug-in (kind
# TESTER), starts the stand-in desktop on a fresh cache (in a temporary
# folder unless --folder is given) and exports a generated building and a
# small second model in three sessions (first export, a change set,
# unchanged), printing per export what was added, updated and removed, the
# bytes written and the time; then every stored version is loaded back and
# checked. The desktop's port 8084 is taken in a private network namespace
# when the machine allows one.
# Usage: tools/run-export.sh [--folder path] [--objects n] [--triangles n] [--seed n]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ME_BUILD_FOLDER:-$here/build}"

bash "$here/tools/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --target TesterHost --parallel "$(nproc)"
QT_QPA_PLATFORM=offscreen bash "$here/tools/tester-host/run-tester-test.sh" "$build/tools/tester-host/TesterHost" "$@"
