#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz and runs each for a
# bounded time (default 60 s, or the first argument). Fails on any crash.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"

# clang 16 is the first that compiles the project's use of std::expected.
if ! command -v clang++-16 >/dev/null || [ ! -d /usr/lib/llvm-16/lib/clang/16/lib/linux ]; then
    # Installing them needs root.
    source "$root/scripts/rerun-as-root.sh"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev >/dev/null
fi

export CCACHE_BASEDIR="$root"
# With debug info ccache also hashes the build folder unless told not to.
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-16 -DZENDRIX_FUZZ=ON -DZENDRIX_TESTS=OFF -DZENDRIX_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" --target fuzz --parallel "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Each target is one process on one core: they run side by side, so the whole
# run takes about the time of one target.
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

pids=()
for target in "$root"/build-fuzz/fuzz/fuzz_*; do
    { [ -f "$target" ] && [ -x "$target" ]; } || continue
    echo "fuzzing $(basename "$target") for ${seconds} s"
    fuzz_one "$target" &
    pids+=("$!")
done
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
exit "$failed"
