#!/bin/busybox sh
# The OpenWrt recipes, with BusyBox's ash as the shell, as OpenWrt's is, and
# BusyBox's syslogd and logger. The rc.button script is run as procd runs
# it: standard streams on /dev/null, ACTION=pressed then ACTION=released,
# BUTTON and SEEN set, from an empty environment; the hotplug.d script is
# sourced in a subshell for every button, as hotplug-call does. Each press
# must log one line, and a press whose log is on a full file system must end
# with status 0 and reach the system log.
# shellcheck source=tests/kernel/button/guest.sh
. /guest.sh
syslogd -n -O /run/messages &
mkdir -p /etc/rc.button /etc/hotplug.d/button
copy_program /examples/openwrt/etc/rc.button/wps /etc/rc.button
cp /examples/openwrt/etc/hotplug.d/button/50-button-press /etc/hotplug.d/button/
log=/root/presses.log
# The log's file system: /root, as on the router's flash.
mount -t tmpfs -o size=64k tmpfs /root

# procd BUTTON ACTION SEEN
procd() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin ACTION="$2" BUTTON="$1" SEEN="$3" \
        "/etc/rc.button/$1" </dev/null >/dev/null 2>&1 || fail "rc.button/$1 $2: exit status $?"
}
# hotplug_call BUTTON ACTION SEEN
hotplug_call() {
    for script in /etc/hotplug.d/button/*; do
        (env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin ACTION="$2" BUTTON="$1" SEEN="$3" \
            /bin/sh -c ". $script" </dev/null >/dev/null 2>&1)
    done
}

for _ in $(seq "$PRESSES"); do
    procd wps pressed 0
    procd wps released 1
done
[ "$(lines "$log")" -eq "$PRESSES" ] || say "rc.button: $PRESSES presses, $(lines "$log") lines"
for _ in $(seq "$PRESSES"); do
    hotplug_call wps pressed 0
    hotplug_call wps released 1
    hotplug_call reset pressed 0 # another button: not this recipe's
    hotplug_call reset released 1
done
show_log "$log"

# A full flash: a new, small file system, filled.
umount /root
mount -t tmpfs -o size=16k tmpfs /root
dd if=/dev/zero of=/root/filler bs=4k 2>/dev/null
procd wps pressed 0
procd wps released 0
sleep 1
grep -q 'button-press: a press of wps was not logged: button-press: write error: No space left on device$' \
    /run/messages || fail "the lost press did not reach the system log: $(cat /run/messages)"
say "system log: $(grep 'button-press:' /run/messages)"
[ "$(lines "$log")" -eq 0 ] || fail "a press on a full file system logged a line"
say finished
finish
