#!/usr/bin/env bash
# Runs .ci/run and reports the time of each of its phases, so that a change
# can see what it costs CI. Measure on a fresh clone, as CI does, and give it
# the cores CI would have, e.g.
#     git clone /path/to/checkout /tmp/ci && taskset -c 0,1 bash /tmp/ci/scripts/ci-time.sh
# --cold builds with an empty compiler cache of its own (removed afterwards),
# as on a new machine. --report FILE only prints the table of a phase log
# that an earlier run wrote (.ci/run does this at its end).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

report() {
    local file="$1"
    echo "CI phases on $(nproc) cores${2:+ (load average at the start: $2)}:"
    # Phases that ran in steps (package installs) are added up.
    awk '
        { if (!($1 in secs)) order[n++] = $1; secs[$1] += $2; if ($3 != "ok") state[$1] = " FAILED" }
        END {
            for (i = 0; i < n; i++) {
                p = order[i]; total += secs[p]
                printf "  %-22s %7.1f s  %3d:%02d%s\n", p, secs[p], int(secs[p] / 60), int(secs[p]) % 60, state[p]
            }
            printf "  %-22s %7.1f s  %3d:%02d\n", "all phases", total, int(total / 60), int(total) % 60
        }' "$file"
}

case "${1:-}" in
    --report)
        report "$2"
        exit 0
        ;;
    --cold)
        cache="$(mktemp -d)"
        trap 'rm -rf "$cache"' EXIT
        export CCACHE_DIR="$cache"
        ;;
    "") ;;
    *)
        echo "usage: $0 [--cold | --report PHASE_LOG]" >&2
        exit 2
        ;;
esac

load="$(cut -d' ' -f1-3 /proc/loadavg)"
phases="$(mktemp)"
export ZENDRIX_PHASE_LOG="$phases"
start=$(date +%s)
rc=0
bash "$root/.ci/run" || rc=$?
echo
report "$phases" "$load"
echo "  wall clock             $(( $(date +%s) - start )) s, exit code $rc"
rm -f "$phases"
exit "$rc"
