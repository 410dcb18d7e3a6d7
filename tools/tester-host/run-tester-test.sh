#!/usr/bin/env bash
# run-tester-test.sh <TesterHost> [tester options]: runs the tester host in a
# private network namespace with its loopback up (unshare -rn) when the
# machine allows one, so that port 8084 is its own; else directly (ctest
# then holds the port's resource lock).
set -uo pipefail
tester="$1"
shift
up='(ip link set lo up || ifconfig lo up) > /dev/null 2>&1'
if unshare -rn bash -c "$up && [ \"\$(cat /sys/class/net/lo/operstate)\" != down ]" 2> /dev/null; then
  exec unshare -rn bash -c "$up; exec \"\$@\"" tester "$tester" "$@"
fi
echo "no private network namespace with a loopback here: running on the machine's port 8084"
exec "$tester" "$@"
