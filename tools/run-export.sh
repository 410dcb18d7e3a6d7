#!/usr/bin/env bash
# Main job: a sample export through the library's exported functions.
set -euo pipefail
echo "The export road is not built yet: there is nothing to run." >&2
exit 1
