#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-clang (the tree of
# scripts/sanitize.sh, which builds them too) and fuzzes them
# for a total of about N seconds (default 120, or the first argument),
# whatever their number: as many targets run at once as there are cores, and
# the budget is shared out evenly between them. Fails on any crash.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/phases.sh"
budget="${1:-120}"

source "$root/scripts/sanitized-tree.sh"
if sanitized_tree_lacks_clang; then
    source "$root/scripts/rerun-as-root.sh"
fi
export CCACHE_BASEDIR="$root"
# With debug info ccache also hashes the build folder unless told not to.
export CCACHE_NOHASHDIR=1
# After scripts/sanitize.sh (as in CI) both steps find nothing left to do.
sanitized_tree_configure fuzz-configure
phase fuzz-build cmake --build "$sanitized_tree" --target fuzz --parallel "$(nproc)"

# The targets of today's sources: a target whose source is gone may still
# lie in the build folder.
targets=()
for source in "$root"/fuzz/*.cpp; do
    [ -f "$source" ] || continue
    target="$sanitized_tree/fuzz/fuzz_$(basename "$source" .cpp)"
    if [ ! -x "$target" ]; then
        echo "fuzz target $target was not built" >&2
        exit 1
    fi
    targets+=("$target")
done
if [ "${#targets[@]}" -eq 0 ]; then
    echo "no fuzz targets were built" >&2
    exit 1
fi
jobs="$(nproc)"
# Each target gets its share of the budget on a core of its own, and at
# least a few seconds.
seconds=$(( budget * jobs / ${#targets[@]} ))
[ "$seconds" -ge 5 ] || seconds=5

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fuzz_one() {
    local target="$1" name corpus log
    name="$(basename "$target")"
    name="${name#fuzz_}"
    corpus="$work/$name"
    mkdir -p "$corpus"
    if [ -d "$root/fuzz/corpus/$name" ]; then
        cp "$root/fuzz/corpus/$name"/* "$corpus"/
    fi
    # libFuzzer is chatty; keep its log and show it only when it finds something.
    log="$work/$name.log"
    if ! (cd "$work" && "$target" -artifact_prefix="$work/$name-" -max_total_time="$seconds" -max_len=512 -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 "$corpus" >"$log" 2>&1); then
        tail -n 60 "$log"
        echo "fuzzing $name FAILED" >&2
        return 1
    fi
    grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/  $name /" || true
}

run_all() {
    local failed=0 running=0 target
    echo "fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time"
    for target in "${targets[@]}"; do
        if [ "$running" -ge "$jobs" ]; then
            wait -n || failed=1
            running=$(( running - 1 ))
        fi
        fuzz_one "$target" &
        running=$(( running + 1 ))
    done
    while [ "$running" -gt 0 ]; do
        wait -n || failed=1
        running=$(( running - 1 ))
    done
    return "$failed"
}
# run_all is a function: phase would run it with errexit off, which it does
# not rely on.
phase fuzz-run run_all
