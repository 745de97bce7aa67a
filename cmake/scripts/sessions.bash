# shellcheck shell=bash
# Commands run side by side, each in a session of its own, so that its
# process group holds all it starts: the first that fails, or a Ctrl-C,
# stops them all, whatever they started. CI's legs (.ci/legs) and the
# release's builds (packaging/release) run theirs so.

# in_session LOG COMMAND...: COMMAND in the background, in a new session,
# with no input and its output appended to LOG; $! is its process, whose
# number is its group's.
in_session() {
    local log=$1
    shift
    setsid "$@" </dev/null >>"$log" 2>&1 &
}

# stop_sessions PID...: each of those sessions ended: TERM to its group;
# once its first process has ended (its own clean-up done, however long that
# takes), KILL to whatever of the group outlives it, waiting 10 s at most
# for each group to go (a zombie that no one reaps stays).
stop_sessions() {
    local pid
    for pid in "$@"; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for pid in "$@"; do
        wait "$pid" 2>/dev/null || true
        if kill -0 -- "-$pid" 2>/dev/null; then
            kill -KILL -- "-$pid" 2>/dev/null || true
            for _ in {1..100}; do
                kill -0 -- "-$pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
    done
}
