# Sourced by each button case, the /init of a guest that tests/kernel/press
# boots: BusyBox's sh and tools, the file systems a system has, and what the
# cases share. Whatever fails, the case says so and the guest powers off.
# Its tools where a system keeps them, /bin/sh among them; none replaces a
# program that a package brought.
/bin/busybox --install -s /bin
mkdir -p /usr/local/bin /usr/local/sbin
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs -o mode=0755 tmpfs /run

say() { echo "button-case: $*"; }
finish() {
    sync
    poweroff -f
}
fail() {
    say "FAIL: $*"
    if [ -s /run/journal.log ]; then
        say "the service's output:"
        cat /run/journal.log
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

# wait_until WHAT COMMAND...: waits up to two minutes (an emulated CPU on a
# busy machine is slow) for COMMAND to succeed.
wait_until() {
    what=$1
    shift
    waited=0
    until "$@" >/dev/null 2>&1; do
        sleep 0.2
        waited=$((waited + 1))
        [ "$waited" -lt 600 ] || fail "$what: not within two minutes"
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

# host_presses FILE: asks the host for each of its $PRESSES presses in turn,
# each once the one before is in FILE and released.
host_presses() {
    press=1
    while [ "$press" -le "$PRESSES" ]; do
        say "ready for press $press"
        waited=0
        until [ "$(lines "$1")" -ge "$press" ]; do
            sleep 0.2
            waited=$((waited + 1))
            [ "$waited" -lt 600 ] || fail "press $press logged nothing in two minutes"
        done
        sleep 1 # the key's release, 100 ms after its press, and anything it might log
        press=$((press + 1))
    done
    sleep 2 # a line logged late, or twice, shows
}

# show_log FILE: prints the log for the host to count.
show_log() {
    say "log begins"
    cat "$1"
    say "log ends"
}

# run_unit FILE: starts the service of a systemd unit as systemd would for
# these settings: each Environment=, LogsDirectory= made, then ExecStart=,
# its standard output where the journal would take it.
run_unit() {
    while IFS= read -r setting; do
        case $setting in
        Environment=*) export "${setting#Environment=}" ;;
        LogsDirectory=*) mkdir -p "/var/log/${setting#LogsDirectory=}" ;;
        ExecStart=*) command=${setting#ExecStart=} ;;
        esac
    done <"$1"
    say "starting: $command"
    # Split into words as systemd splits it, and no more: no globbing.
    set -f
    # shellcheck disable=SC2086
    $command >>/run/journal.log 2>&1 &
    set +f
}
