#!/usr/bin/env bash
# Installs, builds and runs the whole test suite. The tests run in a private
# network namespace that has only loopback, so nothing they start can reach
# another machine. Run as root or as a user who may use sudo (it asks for it
# itself).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/rerun-as-root.sh"
source "$root/scripts/phases.sh"

bash "$root/scripts/setup.sh"

# Most tests spend their time waiting on timers, sockets and child processes,
# so a few more run at once than there are cores: twice as many on a small
# machine, four more on a large one.
cores="$(nproc)"
jobs=$(( cores < 4 ? cores * 2 : cores + 4 ))
phase suite unshare -n -- bash -c '
    set -e
    ip link set lo up
    ctest --test-dir "$1/build" --parallel "$2" --output-on-failure --timeout 300
' _ "$root" "$jobs"
