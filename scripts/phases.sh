# Sourced by the build and test scripts: `phase NAME COMMAND...` runs the
# command and, when ZENDRIX_PHASE_LOG names a file, appends "NAME SECONDS" to
# it, so that scripts/ci-time.sh can show what each phase of a run costs.
# The command's exit code is passed on; a failed phase is logged too.
phase() {
    local name="$1" start rc=0
    shift
    start="$(date +%s.%N)"
    "$@" || rc=$?
    if [ -n "${ZENDRIX_PHASE_LOG:-}" ]; then
        printf '%s %s %s\n' "$name" "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')" \
            "$([ "$rc" -eq 0 ] && echo ok || echo failed)" >>"$ZENDRIX_PHASE_LOG"
    fi
    return "$rc"
}
