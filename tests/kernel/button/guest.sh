# Sourced by each button case, run by a guest that tests/kernel/guest boots,
# as its /init or as a unit of its systemd: BusyBox's sh and tools, the file
# systems a system has, what the host told the case (/case.env), and what
# the cases share. Whatever fails, the case says so and the guest powers off.
# Its tools where a system keeps them; none replaces a program that a
# package brought.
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
BURST=${BURST:-0}

say() { echo "button-case: $*"; }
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

# load_input_drivers: gpio_keys and evdev, where the kernel has them as modules.
load_input_drivers() {
    for module in evdev gpio_keys; do
        if [ -e /lib/modules/$module.ko ] && [ ! -e /sys/module/$module ]; then
            insmod /lib/modules/$module.ko || fail "insmod $module"
        fi
    done
}

# wait_until WHAT COMMAND...: waits up to $wait_seconds, two minutes unless
# set (an emulated CPU on a busy machine is slow), for COMMAND to succeed.
wait_until() {
    what=$1
    shift
    until_time=$(($(date +%s) + ${wait_seconds:-120}))
    until "$@" >/dev/null 2>&1; do
        sleep 0.2
        [ "$(date +%s)" -lt "$until_time" ] || fail "$what: not within ${wait_seconds:-120} s"
    done
}

# copy_program FILE FOLDER: as `install -m 0755` does (BusyBox 1.35 has no install).
copy_program() {
    cp "$1" "$2/" && chmod 0755 "$2/$(basename "$1")"
}

# lines FILE: how many lines FILE has, 0 if it is not there.
lines() {
    if [ -e "$1" ]; then wc -l <"$1"; else echo 0; fi
}

# at_least N COMMAND...: whether COMMAND prints a count of N or more.
at_least() {
    want=$1
    shift
    [ "$("$@")" -ge "$want" ]
}

# host_presses COUNT...: asks the host for each of its $PRESSES presses in
# turn, each once the one before is logged (COUNT... prints how many lines
# are) and released; then for its burst of $BURST presses at once.
host_presses() {
    press=1
    while [ "$press" -le "$PRESSES" ]; do
        say "ready for press $press"
        wait_until "press $press: its line" at_least "$press" "$@"
        sleep 1 # the key's release, 100 ms after its press, and anything it might log
        press=$((press + 1))
    done
    if [ "$BURST" -gt 0 ]; then
        say "ready for a burst of $BURST"
        wait_until "the burst of $BURST: its lines" at_least $((PRESSES + BURST)) "$@"
    fi
    sleep 2 # a line logged late, or twice, shows
}

# service_output UNIT: what the unit's own processes wrote, as the journal
# keeps it.
service_output() {
    journalctl -q --no-pager -o cat "_SYSTEMD_UNIT=$1"
}

# security UNIT: systemd's rating of the running unit's sandbox.
security() {
    say "systemd-analyze security $1: $(systemd-analyze security "$1" 2>&1 | tail -n 1)"
}

# show_log FILE: prints the log for the host to count.
show_log() {
    say "log begins"
    cat "$1"
    say "log ends"
}
