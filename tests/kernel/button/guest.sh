# shellcheck shell=sh
# The guest side of a recipe case, which tests/kernel/guest boots: run as the
# guest's /init or as a unit of its systemd, with BusyBox's sh and tools, the
# file systems a system has, and what the host told it (/case.env): PARTS,
# the parts to run, each a function part_NAME of a recipe's file here. Each
# part says on the console when it begins, asks the host for the presses it
# makes (or says it made one), and prints the log that its presses wrote; the
# host counts the presses and checks the log. Whatever fails, the case says
# so and the guest powers off.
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

# wait_until WHAT COMMAND...: until COMMAND succeeds. No clock of its own: a
# guest that waits for ever is stopped by the boot's time limit, and the
# console's last "waiting for" says for what.
wait_until() {
    what=$1
    shift
    "$@" >/dev/null 2>&1 && return
    say "waiting for $what"
    until "$@" >/dev/null 2>&1; do
        sleep 0.1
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

# load_input_drivers: gpio_keys and evdev, where the kernel has them as modules.
load_input_drivers() {
    for module in evdev gpio_keys; do
        if [ -e /lib/modules/$module.ko ] && [ ! -e /sys/module/$module ]; then
            insmod /lib/modules/$module.ko || fail "insmod $module"
        fi
    done
}

# --- Presses of the board's button: line 3 of its PL061, which the host
# drives through qemu's test protocol when asked on the console. Each change
# is waited for until the kernel reads it on the line (debugfs), and each
# interval is timed here, in the guest's own time, as its kernel's debounce
# is: so however slow the host, a press is held, and the presses are apart,
# as long as the guest says.

# line_level: the line's level as the kernel reads it, 1 or 0; nothing while
# no driver or program holds it.
line_level() {
    [ -e /sys/kernel/debug/gpio ] || mount -t debugfs debugfs /sys/kernel/debug
    base=""
    while read -r first rest; do
        case "$first $rest" in
        gpiochip*": GPIOs "*"9030000.pl061"*)
            base=${rest#GPIOs }
            base=${base%%-*}
            ;;
        "gpio-"*)
            if [ -n "$base" ] && [ "$first" = "gpio-$((base + 3))" ]; then
                case $rest in
                *") in  hi"* | *") in hi"*) echo 1 ;;
                *") in  lo"* | *") in lo"*) echo 0 ;;
                esac
                return
            fi
            ;;
        esac
    done </sys/kernel/debug/gpio
}
# level_is LEVEL: whether the kernel reads LEVEL on the line.
level_is() { [ "$(line_level)" = "$1" ]; }
# set_line LEVEL [bounced]: the host sets the line to LEVEL, with a bounce of
# the contact first where asked: five changes a fraction of a millisecond
# apart, ending at LEVEL.
set_line() {
    if [ "${2:-}" = bounced ]; then say "bounce $1"; else say "line $1"; fi
    until level_is "$1"; do
        sleep 0.01
    done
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
    sleep "${1:-0.2}"
    set_line 0 $bounce
    sleep 0.2
}
# presses COUNT...: the presses of a recipe's part, each in turn: COUNT...
# prints how many lines its presses logged so far. 5 presses, each once the
# one before has been logged; 2 close together (0.1 s apart, so that no
# debounce may merge them); one held for 3 s; then a burst of 20, without
# waiting for their lines. With BOUNCED=yes every press bounces, on the
# press and on the release.
presses() {
    how=""
    [ "${BOUNCED:-}" != yes ] || how=bounced
    made=0
    while [ "$made" -lt 5 ]; do
        press $how
        made=$((made + 1))
        wait_until "press $made: its line" at_least "$made" "$@"
    done
    press $how 0.1
    press $how 0.1
    press $how 3
    made=$((made + 3))
    wait_until "the presses close together and held: their lines" at_least "$made" "$@"
    i=0
    while [ "$i" -lt 20 ]; do
        press $how
        i=$((i + 1))
    done
    made=$((made + 20))
    wait_until "the burst: its lines" at_least "$made" "$@"
    sleep 2 # a line logged late, or twice, shows
}

# part NAME: a part of the case begins; the host counts its presses.
part() {
    say "part $1"
}
# pressed: a press the guest made itself, for the host to count.
pressed() {
    say "pressed"
}
# show_log PART FILE: prints PART's log for the host to count.
show_log() {
    say "log of $1 begins"
    cat "$2"
    say "log of $1 ends"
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

# --- The package, as dpkg installs, upgrades and removes it, its
# maintainer scripts run: the guest's root has dpkg's database, and the
# packages in /button/debs (tests/kernel/guest --debs).

# dpkg_run ARGUMENT...: dpkg, its output on the console; a failure fails the
# case. By its path: Debian's BusyBox shell prefers its own dpkg applet.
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
