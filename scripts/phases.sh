# Sourced by the build and test scripts: `phase NAME COMMAND...` runs the
# command and, when ZENDRIX_PHASE_LOG names a file, appends
# "NAME SECONDS ok|failed" to it, so that scripts/ci-time.sh can show what
# each phase of a run costs. The command's exit code is passed on. Only shell
# builtins here: the scripts may run with a bare PATH.
phase() {
    local name="$1" start rc=0 tenths
    shift
    start="${EPOCHREALTIME/[.,]/}"
    "$@" || rc=$?
    if [ -n "${ZENDRIX_PHASE_LOG:-}" ]; then
        tenths=$(( (${EPOCHREALTIME/[.,]/} - start) / 100000 ))
        printf '%s %d.%d %s\n' "$name" $(( tenths / 10 )) $(( tenths % 10 )) \
            "$([ "$rc" -eq 0 ] && echo ok || echo failed)" >>"$ZENDRIX_PHASE_LOG"
    fi
    return "$rc"
}
