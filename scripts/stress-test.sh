#!/usr/bin/env bash
# Runs the whole test suite (scripts/test.sh, set-up included) N times in a
# row, default 3, while the machine is kept busy: one CPU-bound process per
# core and one process that writes and rewrites a few hundred MB on disk.
# Prints each run's failures and how many runs passed; the exit status is
# non-zero when any run failed. Each run's full output stays in
# build/stress-test/run-K.log.
#   bash scripts/stress-test.sh [N]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

runs="${1:-3}"
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bash scripts/stress-test.sh [number of runs, default 3]" >&2
    exit 2
fi

# The disk writer works on disk, not in a tmpfs /tmp.
load_dir="$(mktemp -d /var/tmp/zendrix-stress.XXXXXX)" || exit 1
load_groups=()

stop_load() {
    # Each load process leads its own process group: the group takes the dd
    # or the loop that runs at that moment with it.
    for group in "${load_groups[@]}"; do
        kill -TERM -- "-$group" 2>/dev/null
    done
    for group in "${load_groups[@]}"; do
        while kill -0 -- "-$group" 2>/dev/null; do sleep 0.1; done
    done
    load_groups=()
    rm -rf "$load_dir"
}
trap stop_load EXIT
trap 'exit 130' INT TERM

cores="$(nproc)"
for ((i = 0; i < cores; ++i)); do
    setsid bash -c 'while :; do :; done' &
    load_groups+=("$!")
done
setsid bash -c 'while :; do
    dd if=/dev/zero of="$1/fill" bs=1M count=384 conv=fsync status=none
    rm -f "$1/fill"
done' _ "$load_dir" &
load_groups+=("$!")
echo "load: $cores busy processes and a disk writer in $load_dir"

logs="$root/build/stress-test"
mkdir -p "$logs"
passed=0
for ((run = 1; run <= runs; ++run)); do
    log="$logs/run-$run.log"
    started=$SECONDS
    bash "$root/scripts/test.sh" >"$log" 2>&1
    status=$?
    elapsed=$((SECONDS - started))
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        echo "run $run of $runs: passed in ${elapsed} s ($(grep -m1 -o '[0-9]*% tests passed.*' "$log"))"
        continue
    fi
    echo "run $run of $runs: FAILED (exit $status) after ${elapsed} s; log: $log"
    summary="$(grep -m1 -o '[0-9]*% tests passed.*' "$log")"
    if [ -n "$summary" ]; then
        echo "  $summary"
        # ctest's list of failed tests, then the failed cases of the pytest files.
        sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log" \
            | grep -E '^\s+[0-9]+ - ' | sed -E 's/^\s+/  /'
        grep -E '^(FAILED|ERROR) ' "$log" | sed 's/^/    /'
    else
        # No ctest summary: the set-up or the build failed first.
        echo "  no test summary; the end of the log:"
        tail -n 20 "$log" | sed 's/^/    /'
    fi
done

echo "$passed of $runs runs passed"
[ "$passed" -eq "$runs" ]
