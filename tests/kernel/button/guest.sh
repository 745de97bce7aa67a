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
# untimed FILE: FILE's lines without the time each begins with, as
# strftime's %Y-%m-%dT%H:%M:%S%z writes it; a line without one is marked
# "no time: ", which no press's line matches. One definition for every
# recipe: the guest sources them all into one shell.
untimed() {
    sed -E "/./!b; s/^[0-9]{4}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9][+-][0-9]{4} //; t; s/^/no time: /" "$1"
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

# clock: sets now to the guest's own clock, in whole seconds since it booted.
clock() {
    read -r now _ </proc/uptime
    now=${now%.*}
}
# A wait's limit: many times what any wait takes on a loaded machine, so
# that a fact that never comes fails its part in minutes, not at the boot's
# limit.
WAIT_LIMIT=120
# wait_until WHAT COMMAND...: until COMMAND succeeds; the part fails once
# it has waited WAIT_LIMIT seconds, as the guest's own clock counts them.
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

# --- Presses of the board's button: line BUTTON_LINE of its GPIO chip
# BUTTON_CHIP, which the host drives through qemu's test protocol when asked
# on the console. After each change the host asked for, it flips the next
# line, the marker: the guest waits
# until the marker has flipped, which qemu does only once the whole change
# is made (a bounce's every edge), and then times each interval itself, in
# the guest's own time, as its kernel's debounce does: so however slow the
# host, and wherever it stalls, a press is held, and the presses are apart,
# as long as the guest says.

# chip_base: the first GPIO number of the button's chip (BUTTON_CHIP, as
# the host told), as the kernel numbers them.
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
# no driver or program holds it.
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
# changes: how many changes the host has made; marker: the marker's file.
changes=0 marker=""
# set_line LEVEL [bounced]: the host sets the line to LEVEL, with a bounce of
# the contact first where asked: five changes a fraction of a millisecond
# apart, ending at LEVEL. Returns once the marker says the whole change is
# made.
set_line() {
    if [ -z "$marker" ]; then
        marker=/sys/class/gpio/gpio$(($(chip_base) + BUTTON_LINE + 1))
        [ -e "$marker" ] || echo $(($(chip_base) + BUTTON_LINE + 1)) >/sys/class/gpio/export ||
            fail "the marker, line $((BUTTON_LINE + 1)), cannot be exported"
    fi
    if [ "${2:-}" = bounced ]; then say "bounce $1"; else say "line $1"; fi
    changes=$((changes + 1))
    flipped=$((changes % 2))
    clock
    waited=$now
    until read -r level <"$marker/value" && [ "$level" = "$flipped" ]; do
        clock
        [ $((now - waited)) -lt "$WAIT_LIMIT" ] || fail "the host's change $changes: not made in $WAIT_LIMIT s"
        sleep 0.01
    done
    [ "$(line_level)" = "$1" ] || fail "the line reads $(line_level), not $1, once the host set it"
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
# await_lines WHAT COUNT LOG...: until LOG... prints COUNT lines, each the
# line a press logs (EXPECT, from the host). The part fails at once when it
# prints another line, and when WAIT_LIMIT seconds pass without the COUNT.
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
        [ "$found" -lt "$count" ] || return 0
        if [ -z "$said" ]; then
            say "waiting for $what"
            said=yes
        fi
        clock
        [ $((now - waited)) -lt "$WAIT_LIMIT" ] ||
            fail "$what: $found of $count lines logged in $WAIT_LIMIT s"
        sleep 0.1
    done
}
# presses LOG...: the presses of a recipe's part, each in turn: LOG...
# prints the lines its presses logged so far. 5 presses, each once the one
# before has been logged; 2 close together (0.1 s apart, so that no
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
