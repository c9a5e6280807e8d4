#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-clang (with clang, shared with scripts/fuzz.sh) and runs, inside a
# network namespace that has only loopback, what the sanitizers can see into: the C++ test programs and the black-box
# tests of the real binary. The browser tests (labelled "browser"), the
# document checks ("docs") and the tests of the Python search scripts
# ("script") run no code of ours that is built here, so they are left to the
# plain run of scripts/test.sh. Expects the packages of setup.sh to be
# installed. Run as root or as a user who may use sudo (it asks for it itself).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/rerun-as-root.sh"
source "$root/scripts/phases.sh"
source "$root/scripts/sanitized-tree.sh"

export CCACHE_BASEDIR="$root"
# With debug info ccache also hashes the build folder unless told not to.
export CCACHE_NOHASHDIR=1
sanitized_tree_configure sanitized-configure
# The fuzz targets are built here too: scripts/fuzz.sh then only runs them.
phase sanitized-build cmake --build "$sanitized_tree" --parallel "$(nproc)"

# Sanitized code runs a few times slower: a test that only ran out of time
# under the load of the parallel run gets one more try; a sanitizer report
# fails at once. As many tests at once as scripts/test.sh runs.
cores="$(nproc)"
jobs=$(( cores < 4 ? cores * 2 : cores + 4 ))
phase sanitized-suite unshare -n -- bash -c '
    set -e
    ip link set lo up
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir "$1" --parallel "$2" --output-on-failure --timeout 300 \
        --repeat after-timeout:2 --label-exclude "^(browser|docs|script)$"
' _ "$sanitized_tree" "$jobs"
