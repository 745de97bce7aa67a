# shellcheck shell=bash disable=SC2034,SC2154 # the guest driver's variables, across its parts
# The boot and its console, for tests/kernel/guest, which sources this:
# qemu started on the board, the button's device found in it, and the
# console read as it comes, each request of a part served as it comes, its
# presses counted.

# boot: the guest booted until it powers off or its time is up; sets
# console (its log), status (qemu's), started and elapsed, and the parts'
# names, presses, bounces and starts.
boot() {
    # qemu's monitor, its console and, for a button, its test protocol,
    # each on a pair of FIFOs (NAME.in, NAME.out), all opened here for
    # reading and writing, which never waits for the other end: a qemu that
    # dies at once never opens them.
    console="$work/console.log"
    for fifo in monitor console qtest; do
        rm -f "$work/$fifo.in" "$work/$fifo.out"
        mkfifo "$work/$fifo.in" "$work/$fifo.out"
    done
    : >"$console"
    qtest=()
    [[ -z ${option[button]} ]] || qtest=(-qtest "pipe:$work/qtest" -qtest-log none)
    started=$SECONDS
    timeout --kill-after=10 "${option[timeout]}" "${qemu[@]}" "${machine_options[@]}" "${dtb[@]}" \
        -chardev "pipe,id=console,path=$work/console" -serial chardev:console \
        -chardev "pipe,id=monitor,path=$work/monitor" -mon chardev=monitor,mode=readline "${qtest[@]}" \
        -no-reboot -kernel "$image" -initrd "$initramfs" \
        -append "console=${option[console]} panic=-1 rdinit=$init${kernel_words:+ $kernel_words}" \
        </dev/null >"$work/qemu.log" 2>&1 &
    qemu_pid=$!
    exec {from_monitor}<>"$work/monitor.out" {to_monitor}<>"$work/monitor.in"
    # The console's input is held open, never written: the guest reads nothing.
    exec {from_console}<>"$work/console.out" {to_console}<>"$work/console.in"
    exec {from_qtest}<>"$work/qtest.out" {to_qtest}<>"$work/qtest.in"
    cat <&"$from_monitor" >"$work/monitor.log" &
    monitor_reader=$!
    trap 'kill "$monitor_reader" "$qemu_pid" 2>/dev/null || true' EXIT
    find_button
    serve_console
}

running() { kill -0 "$qemu_pid" 2>/dev/null; }

# tree: each device's path in qemu's QOM tree, from the monitor's indented lines.
tree() {
    tr -d '\r' <"$work/monitor.log" | awk '
        match($0, /^ *\//) { depth = RLENGTH - 1; name[depth] = $1
            path = ""; for (i = 0; i <= depth; i += 2) path = path name[i]; print path, $2 }'
}
# find_button: the button's device, its QOM path as qemu's own tree names it
# (it moves with the number of CPUs, for one), in device; its marker set low.
find_button() {
    if [[ -n ${option[button]} ]]; then
        echo "info qom-tree" >&"$to_monitor"
        # The tree is whole once the monitor prompts again.
        until (($(grep -c '(qemu)' "$work/monitor.log" || true) >= 2)) || ! running; do
            sleep 0.1
        done
        device=$(tree | awk -v type="($button_type)" '$2 == type { print $1; exit }')
        if running; then
            [[ -n $device ]] || fail "qemu's machine has no $button_type:"$'\n'"$(tree)"
            echo "the button: input $button_line of $device ($button_type)"
            set_input $((button_line + 1)) 0
        fi
    fi
}

# set_input INPUT LEVEL...: each level in turn on the device's INPUT, each
# taken by qemu before the next.
set_input() {
    local input=$1 level reply
    shift
    for level in "$@"; do
        echo "set_irq_in $device unnamed-gpio-in $input $level" >&"$to_qtest"
        IFS= read -r reply <&"$from_qtest"
        [[ $reply == OK ]] || fail "qtest answered set_irq_in with: $reply"
    done
}
# change LEVEL...: the button's input set to each level in turn, then the
# marker flipped, the next input, which tells the part that the whole
# change is made. With --stall-in-bounce, a bounce stalls
# between two of its changes, a place further along each time.
changes=0 bounces=0
change() {
    local stall_after=0
    (($# == 1)) || stall_after=$((bounces++ % 5))
    if [[ -n ${option[stall-in-bounce]} ]] && ((stall_after > 0)); then
        set_input "$button_line" "${@:1:stall_after}"
        local ms=${option[stall-in-bounce]}
        sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
        set_input "$button_line" "${@:stall_after+1}"
    else
        set_input "$button_line" "$@"
    fi
    changes=$((changes + 1))
    set_input $((button_line + 1)) $((changes % 2))
}

# The parts, as the console names them, and the presses each made.
part="" parts=()
declare -A presses=() bounced=() began=()
# serve LINE: what a part's line asks of the host, if anything.
serve() {
    case $1 in
    *"button-case: part "*)
        part=${1##*button-case: part }
        parts+=("$part")
        presses[$part]=0 bounced[$part]=0 began[$part]=$SECONDS
        ;;
    *"button-case: line "[01])
        [[ -n ${option[button]} ]] || fail "a part asked for the button, but this board has none"
        change "${1: -1}"
        ((${1: -1} == 0)) || presses[$part]=$((presses[$part] + 1))
        ;;
    *"button-case: bounce "[01])
        [[ -n ${option[button]} ]] || fail "a part asked for the button, but this board has none"
        # A contact's bounce: five changes, back to back, ending at the level.
        if ((${1: -1} == 1)); then
            change 1 0 1 0 1
            presses[$part]=$((presses[$part] + 1)) bounced[$part]=$((bounced[$part] + 1))
        else
            change 0 1 0 1 0
        fi
        ;;
    *"button-case: pressed") presses[$part]=$((presses[$part] + 1)) ;;
    esac
}
# serve_console: the console, line by line as it comes, into its log, each
# line served; until qemu ends.
serve_console() {
    partial=""
    while :; do
        if IFS= read -r -t 1 chunk <&"$from_console"; then
            line=$partial$chunk
            partial=""
            line=${line%$'\r'}
            printf '%s\n' "$line" >>"$console"
            serve "$line"
        else
            partial+=$chunk
            # Nothing for a second: once qemu has ended, there is no more.
            running || break
        fi
    done
    [[ -z $partial ]] || printf '%s\n' "$partial" >>"$console"
    status=0
    wait "$qemu_pid" || status=$?
    elapsed=$((SECONDS - started))
}
