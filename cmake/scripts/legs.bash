# shellcheck shell=bash
# Legs: commands run side by side, for CI (.ci/legs) and the release's builds
# (packaging/release), each on cores of its own (taskset: what counts cores
# counts those; 0, beside the others on all) and in a session of its own, so
# that the first to fail, or the script's end, stops them all.
# `leg NAME CORES AFTER COMMAND...` declares one, AFTER the legs it waits for
# (comma-separated, or -). run_legs shows each log as its leg ends, then the
# cores and seconds (legs_logs/legs.tsv, leg_seconds); it fails naming failed_leg.
legs=() # in the order declared
declare -A leg_cores=() leg_after=() leg_command=() leg_state=() leg_began=() leg_seconds=()
declare -A leg_count=() # the cores a leg ran on, or beside
declare -A pid_leg=()   # the legs running, by process (and process group)
legs_logs=build/ci failed_leg=""

leg() {
    local name=$1 cores=$2 after=$3 before earlier
    shift 3
    [[ $name != *,* ]] || { echo "leg: a name with a comma: $name" >&2; return 1; }
    [[ -z ${leg_state[$name]:-} ]] || { echo "leg: $name, twice" >&2; return 1; }
    [[ $after != - ]] || after=""
    IFS=, read -r -a before <<<"$after"
    for earlier in "${before[@]}"; do
        [[ -n ${leg_state[$earlier]:-} ]] || { echo "leg $name: no leg $earlier before it" >&2; return 1; }
    done
    legs+=("$name")
    leg_cores[$name]=$cores leg_after[$name]=$after leg_command[$name]=$(printf '%q ' "$@")
    leg_state[$name]=waiting
}

list_legs() {
    local name
    printf '%-22s %6s  %-24s %s\n' leg cores after command
    for name in "${legs[@]}"; do
        printf '%-22s %6s  %-24s %s\n' "$name" "${leg_cores[$name]/#0/beside}" "${leg_after[$name]:--}" "${leg_command[$name]% }"
    done
}

# The cores this process may use, one a line, as the kernel lists them.
allowed_cores() {
    sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr , '\n' |
        awk -F- '{ for (core = $1; core <= ($2 == "" ? $1 : $2); core++) print core }'
}

# TERM to each session's group; once its first process has ended (its own
# clean-up done), KILL to what outlives it, waiting 10 s at most for it to go.
stop_legs() {
    local pid
    for pid in "${!pid_leg[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for pid in "${!pid_leg[@]}"; do
        wait "$pid" 2>/dev/null || true
        kill -KILL -- "-$pid" 2>/dev/null || continue
        for _ in {1..100}; do
            kill -0 -- "-$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
}
trap stop_legs EXIT

show_leg() {
    printf '\n=== %s: %s after %d s; its output:\n' "$1" "$2" "${leg_seconds[$1]}"
    cat "$legs_logs/$1.log"
}

run_legs() {
    local free all pid running name after before taken where status
    local -A leg_taken=()
    free=$(allowed_cores)
    mapfile -t free <<<"$free"
    all=$(IFS=, && echo "${free[*]}")
    mkdir -p "$legs_logs"
    local total=${#free[@]} started=$SECONDS
    failed_leg=""
    while :; do
        for name in "${legs[@]}"; do
            [[ ${leg_state[$name]} == waiting ]] || continue
            IFS=, read -r -a before <<<"${leg_after[$name]}"
            for after in "${before[@]}"; do
                [[ ${leg_state[$after]} == passed ]] || continue 2
            done
            taken=${leg_cores[$name]}
            ((taken <= total)) || taken=$total
            if ((taken == 0)); then
                leg_count[$name]=beside leg_taken[$name]=$all
                where="beside the others"
            elif ((taken <= ${#free[@]})); then
                leg_count[$name]=$taken
                leg_taken[$name]=$(IFS=, && echo "${free[*]:0:taken}")
                free=("${free[@]:taken}")
                where="on $taken cores"
            else
                continue
            fi
            leg_began[$name]=$SECONDS leg_state[$name]=running
            printf '\n=== %s: started at %d s, %s\n' "$name" $((SECONDS - started)) "$where"
            setsid taskset -c "${leg_taken[$name]}" bash -c "${leg_command[$name]}" </dev/null \
                >"$legs_logs/$name.log" 2>&1 &
            pid_leg[$!]=$name
        done
        ((${#pid_leg[@]})) || break
        # bash forgets a job that a signal ended (under bash -c, any that
        # ended) before wait -n, whose status only wait PID then has: the legs
        # gone are looked for first, and again when wait -n finds none.
        status=0 pid=""
        for running in "${!pid_leg[@]}"; do
            kill -0 "$running" 2>/dev/null || pid=$running
        done
        if [[ -n $pid ]]; then
            wait "$pid" || status=$?
        else
            wait -n -p pid "${!pid_leg[@]}" 2>/dev/null || status=$?
            [[ -n $pid ]] || continue
        fi
        name=${pid_leg[$pid]}
        unset "pid_leg[$pid]"
        leg_seconds[$name]=$((SECONDS - leg_began[$name]))
        if [[ ${leg_count[$name]} != beside ]]; then
            IFS=, read -r -a taken <<<"${leg_taken[$name]}"
            free+=("${taken[@]}")
        fi
        if ((status == 0)); then
            leg_state[$name]=passed
            show_leg "$name" passed
            continue
        fi
        leg_state[$name]=failed failed_leg=$name
        show_leg "$name" "FAILED (status $status)"
        # The others are stopped, and shown as far as they came.
        stop_legs
        for pid in "${!pid_leg[@]}"; do
            name=${pid_leg[$pid]}
            leg_state[$name]=stopped leg_seconds[$name]=$((SECONDS - leg_began[$name]))
            show_leg "$name" stopped
        done
        pid_leg=()
        break
    done

    # For .ci/costs: a line for the run, then one a leg, by tabs; then as a table.
    {
        printf 'all\t%d\t%d\t%s\n' "$total" $((SECONDS - started)) "${failed_leg:+failed}"
        for name in "${legs[@]}"; do
            printf '%s\t%s\t%s\t%s\n' "$name" "${leg_count[$name]:--}" "${leg_seconds[$name]:--}" "${leg_state[$name]}"
        done
    } >"$legs_logs/legs.tsv"
    printf '\n=== The legs, on %d cores, in %d s:\n' "$total" $((SECONDS - started))
    printf '%-34s %6s %8s  %s\n' leg cores seconds state
    awk -F'\t' 'NR > 1 { printf "%-34s %6s %8s  %s\n", $1, $2, $3, $4 }' "$legs_logs/legs.tsv"
    if [[ -n $failed_leg ]]; then
        echo "FAILED: $failed_leg (its output is above, and in $legs_logs/$failed_leg.log)"
        return 1
    fi
}
