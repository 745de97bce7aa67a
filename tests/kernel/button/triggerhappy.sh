#!/bin/busybox sh
# The gpio-key and triggerhappy recipe: the board's gpio-keys key set, as
# the recipe's config.txt line sets it, to a key that shuts nothing down (the
# host did that in the board's device tree); the trigger and the log's folder
# installed as the recipe says; thd run exactly as Debian's unit runs it, as
# the user nobody. The host presses the key.
# shellcheck source=tests/kernel/button/guest.sh
. /guest.sh
load_input_drivers
waited=0
until [ -e /dev/input/event0 ]; do
    sleep 0.2
    waited=$((waited + 1))
    [ "$waited" -lt 50 ] || fail "no /dev/input/event0: gpio-keys did not bind"
done
say "input device: $(grep -h '^N: ' /proc/bus/input/devices | tr '\n' ' ')"
mkdir -p /etc/triggerhappy/triggers.d /etc/tmpfiles.d
cp /examples/triggerhappy/button-press.conf /etc/triggerhappy/triggers.d/
cp /examples/triggerhappy/button-press.tmpfiles /etc/tmpfiles.d/button-press.conf
# What systemd-tmpfiles --create makes of its d lines.
grep -v '^#' /etc/tmpfiles.d/button-press.conf | while read -r type path mode user group _; do
    [ "$type" = d ] || fail "tmpfiles: only d lines are made here, not $type"
    mkdir -p "$path" && chmod "$mode" "$path" && chown "$user:$group" "$path"
done
for unit in /usr/lib/systemd/system/triggerhappy.service /lib/systemd/system/triggerhappy.service; do
    [ -e "$unit" ] && break
done
run_unit "$unit"
# A press before thd reads the key would go unseen.
wait_until "thd reading /dev/input/event0" sh -c 'ls -l /proc/[0-9]*/fd | grep -q /dev/input/event0'
log=/var/log/button-press/presses.log
host_presses "$log"
owner=$(stat -c %U "$log")
[ "$owner" = nobody ] || fail "the log was written by $owner, not by thd's user nobody"
say "thd's messages: $(grep -c 'Executing trigger action' /run/journal.log) trigger actions"
show_log "$log"
say finished
finish
