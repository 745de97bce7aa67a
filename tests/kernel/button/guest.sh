# shellcheck shell=sh
# The guest side of a recipe case, sourced by ./run: BusyBox's sh and tools,
# the file systems a system has, what the host told it (/case.env), and
# what the parts share. Each part says on the case's own port when it
# begins and each press it makes, and prints its presses' log, for the host
# to count; whatever fails, the case says so and the guest powers off.
# BusyBox's tools where a system keeps them, replacing no package's program.
/bin/busybox --install -s /bin 2>/dev/null
mkdir -p /usr/local/bin /usr/local/sbin
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
if [ "$$" = 1 ]; then
    mount -t proc proc /proc
    mount -t sysfs sysfs /sys
    mount -t devtmpfs devtmpfs /dev
    mount -t tmpfs -o mode=0755 tmpfs /run
fi
set -a
# shellcheck source=/dev/null # written by the host
. /case.env
set +a

say() { echo "button-case: $*"; }
# untimed [FILE]: FILE's lines (or standard input's) without the time each
# begins with (%Y-%m-%dT%H:%M:%S%z); a line without one is marked
# "no time: ". gpiomon-replay takes it from here too.
untimed() {
    sed -E "/./!b; s/^[0-9]{4}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9][+-][0-9]{4} //; t; s/^/no time: /" ${1:+"$1"}
}
finish() {
    sync
    poweroff -f
}
fail() {
    say "FAIL: $*"
    if [ -d /run/systemd/system ]; then
        say "the journal's last lines:"
        journalctl -b -q --no-pager | tail -n 40
    fi
    say "processes:"
    ps
    finish
}

# clock: sets now to the guest's seconds since it booted.
clock() {
    read -r now _ </proc/uptime
    now=${now%.*}
}
# A wait's limit: many times what any wait takes, far below the boot's.
WAIT_LIMIT=120
# wait_until WHAT COMMAND...: until COMMAND succeeds; fails after WAIT_LIMIT.
wait_until() {
    what=$1
    shift
    "$@" >/dev/null 2>&1 && return
    say "waiting for $what"
    clock
    waited=$now
    until "$@" >/dev/null 2>&1; do
        clock
        [ $((now - waited)) -lt "$WAIT_LIMIT" ] || fail "$what: not within $WAIT_LIMIT s"
        sleep 0.1
    done
}

# copy_program FILE FOLDER: as `install -m 0755` does (BusyBox 1.35 has no install).
copy_program() {
    cp "$1" "$2/" && chmod 0755 "$2/$(basename "$1")"
}

# lines FILE: FILE's lines, 0 if it is not there.
lines() {
    if [ -e "$1" ]; then wc -l <"$1"; else echo 0; fi
}

# load_modules NAME...: each module NAME not built in nor loaded.
load_modules() {
    for module in "$@"; do
        if [ -e "/lib/modules/$module.ko" ] && [ ! -e "/sys/module/$module" ]; then
            insmod "/lib/modules/$module.ko" || fail "insmod $module"
        fi
    done
}

# case_port: the device of the virtio-serial port button-case, once named.
case_port() {
    for port in /sys/class/virtio-ports/*; do
        [ "$(cat "$port/name" 2>/dev/null)" != button-case ] || echo "/dev/${port##*/}"
    done | grep .
}
# The case speaks there from now on, where nothing else writes: no message
# of the kernel or of systemd lands inside a line of the case's.
load_modules virtio virtio_ring virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_console
wait_until "the case's port" case_port
exec >"$(case_port)" 2>&1

# --- Presses of the board's button, line BUTTON_LINE of the GPIO chip
# BUTTON_CHIP, set by /button/line (tests/kernel/line.c).

# chip_base: the kernel's first GPIO number of BUTTON_CHIP.
chip_base() {
    [ -e /sys/kernel/debug/gpio ] || mount -t debugfs debugfs /sys/kernel/debug
    while read -r first rest; do
        case "$first $rest" in
        gpiochip*": GPIOs "*"$BUTTON_CHIP"*)
            rest=${rest#GPIOs }
            echo "${rest%%-*}"
            return
            ;;
        esac
    done </sys/kernel/debug/gpio
}
# line_level: the line's level as the kernel reads it, 1 or 0; nothing while
# no one holds it.
line_level() {
    base=$(chip_base)
    while read -r first rest; do
        if [ "$first" = "gpio-$((base + BUTTON_LINE))" ]; then
            case $rest in
            *") in  hi"* | *") in hi"*) echo 1 ;;
            *") in  lo"* | *") in lo"*) echo 0 ;;
            esac
            return
        fi
    done </sys/kernel/debug/gpio
}
bounces=0
# set_line LEVEL [bounced]: the line set to LEVEL, bounced where asked: five
# changes, as close as the line program makes them. With STALL_IN_BOUNCE
# (ms), of five bounces in turn one is made at once, then one paused after
# its first change, its second, third, fourth. The times go to
# /run/edges.txt, a line a call.
set_line() {
    [ -n "$BUTTON_CHIP" ] || fail "a part set the button's line, but this board has none"
    changes=$1
    if [ "${2:-}" = bounced ]; then
        other=$((1 - $1)) pause_after=$((bounces % 5)) bounces=$((bounces + 1))
        [ -n "$STALL_IN_BOUNCE" ] || pause_after=0
        changes=$(echo "$1 $other $1 $other $1" |
            awk -v after="$pause_after" -v ms="$STALL_IN_BOUNCE" '{ if (after) $after = $after "+" ms; print }')
    fi
    # shellcheck disable=SC2086 # the changes' words
    times=$(/button/line "${BUTTON_CHIP%%.*}" "$BUTTON_LINE" $changes) || fail "the line program failed: $times"
    echo "$1 $times" >>/run/edges.txt
    [ "$(line_level)" = "$1" ] || fail "the line reads $(line_level), not $1, once set"
}
# press [bounced] [SECONDS]: a press held for SECONDS (0.2 unless given) and
# its release, then as long again before anything else.
press() {
    bounce=""
    if [ "${1:-}" = bounced ]; then
        bounce=bounced
        shift
    fi
    set_line 1 $bounce
    pressed $bounce
    sleep "${1:-0.2}"
    set_line 0 $bounce
    sleep 0.2
}
# account: each of the part's presses, the times of its changes and of each
# start of button-press until the next press.
account() {
    grep -o '[0-9.]*: sched_process_exec' /sys/kernel/tracing/trace | sed 's/: .*//' |
        awk 'NR == FNR { ran[++runs] = $1; next }
            $1 == 1 { began[++n] = $2 }
            { $1 = $1 ? " pressed at" : "; released at"; text[n] = text[n] $0 }
            END {
                for (p = 1; p <= n; p++) {
                    for (r = 1; r <= runs; r++)
                        if (ran[r] >= began[p] && (p == n || ran[r] < began[p + 1]))
                            text[p] = text[p] (++logs[p] == 1 ? "; button-press started at " : " ") ran[r]
                    print "button-case: press " p ":" text[p] (logs[p] ? "" : "; button-press did not start")
                }
            }' - /run/edges.txt
}
# await_lines WHAT COUNT LOG...: until LOG... prints COUNT lines, each
# EXPECT; fails at once on another line or more lines, and after WAIT_LIMIT,
# with account.
await_lines() {
    what=$1 count=$2
    shift 2
    clock
    waited=$now said=""
    while :; do
        logged=$("$@" 2>/dev/null) || true
        found=0
        while IFS= read -r line; do
            [ -n "$line" ] || continue
            [ "$line" = "$EXPECT" ] || fail "$what: \"$line\" was logged, not \"$EXPECT\""
            found=$((found + 1))
        done <<LOGGED
$logged
LOGGED
        [ "$found" -le "$count" ] || { account; fail "$what: $found lines logged, for $count presses"; }
        [ "$found" -lt "$count" ] || return 0
        if [ -z "$said" ]; then
            say "waiting for $what"
            said=yes
        fi
        clock
        [ $((now - waited)) -lt "$WAIT_LIMIT" ] ||
            { account; fail "$what: $found of $count lines logged in $WAIT_LIMIT s"; }
        sleep 0.1
    done
}
# presses LOG...: a part's presses; LOG... prints the lines logged so far.
# 5, each once the one before is logged; 2 close together (0.1 s, more than
# any debounce); one held 3 s; a burst of 20; and 2 s on, no line more.
# With BOUNCED=yes each press and release bounces.
presses() {
    how=""
    [ "${BOUNCED:-}" != yes ] || how=bounced
    made=0
    while [ "$made" -lt 5 ]; do
        press $how
        made=$((made + 1))
        await_lines "press $made: its line" "$made" "$@"
    done
    press $how 0.1
    press $how 0.1
    press $how 3
    made=$((made + 3))
    await_lines "the presses close together and held: their lines" "$made" "$@"
    i=0
    while [ "$i" -lt 20 ]; do
        press $how
        i=$((i + 1))
    done
    made=$((made + 20))
    await_lines "the burst: its lines" "$made" "$@"
    sleep 2 # a line logged late, or twice, shows
    await_lines "the presses, 2 s on: their lines" "$made" "$@"
}

# part NAME: a part begins; the kernel traces each start of button-press.
part() {
    clock
    say "part $1 at $now"
    tracing=/sys/kernel/tracing
    [ -e $tracing/trace ] || mount -t tracefs tracefs $tracing
    echo mono >$tracing/trace_clock
    echo 'filename ~ "*/button-press"' >$tracing/events/sched/sched_process_exec/filter
    echo 1 >$tracing/events/sched/sched_process_exec/enable
    : >$tracing/trace
    : >/run/edges.txt
}
# pressed [bounced]: a press, which the guest made, for the host to count.
pressed() {
    say "pressed${1:+ $1}"
}
# show_log PART FILE: prints PART's log for the host to count.
show_log() {
    say "log of $1 begins"
    cat "$2"
    say "log of $1 ends"
}

# service_output UNIT: what the unit's own processes wrote, in the journal.
service_output() {
    journalctl -q --no-pager -o cat "_SYSTEMD_UNIT=$1"
}

# security UNIT: systemd's rating of the running unit's sandbox.
security() {
    say "systemd-analyze security $1: $(systemd-analyze security "$1" 2>&1 | tail -n 1)"
}

# --- dpkg, where boot-case's --debs gave the guest packages.

# dpkg_run ARGUMENT...: dpkg, its output shown. By its path: Debian's BusyBox
# shell prefers its own dpkg applet.
dpkg_run() {
    say "dpkg $*"
    /usr/bin/dpkg "$@" </dev/null >/run/dpkg.out 2>&1 || fail "dpkg $* failed: $(cat /run/dpkg.out)"
    cat /run/dpkg.out
}
# dpkg_install NAME: installs the package NAME of /button/debs, unless it is.
dpkg_install() {
    [ "$(dpkg-query -W -f '${Status}' "$1" 2>/dev/null)" != "install ok installed" ] || return 0
    dpkg_run -i /button/debs/"$1"_*.deb
}
