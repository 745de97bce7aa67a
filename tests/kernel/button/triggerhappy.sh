#!/bin/busybox sh
# The gpio-key and triggerhappy recipe under systemd itself: the board's
# gpio-keys key set, as the recipe's config.txt line sets it, to a key that
# shuts nothing down (the host did that in the board's device tree); the
# trigger installed as the recipe says; Debian's own triggerhappy.service,
# unchanged, enabled and started as its package's scripts would, running thd
# as the user nobody. The program is wherever /case.env's install put it.
# The host presses the key; the lines are counted in the journal.
# shellcheck source=tests/kernel/button/guest.sh
. /guest.sh
load_input_drivers
wait_until "/dev/input/event0: gpio-keys bound" test -e /dev/input/event0
say "input device: $(grep -h '^N: ' /proc/bus/input/devices | tr '\n' ' ')"
say "button-press: $(command -v button-press)"
mkdir -p /etc/triggerhappy/triggers.d
cp /examples/triggerhappy/button-press.conf /etc/triggerhappy/triggers.d/
# Its init.d script aside, as the package's deb-systemd-helper does: this
# root has no update-rc.d.
SYSTEMCTL_SKIP_SYSV=1 systemctl enable --now triggerhappy.socket triggerhappy.service ||
    fail "systemctl enable --now triggerhappy"
# A press before thd reads the key would go unseen.
wait_until "thd reading /dev/input/event0" sh -c 'ls -l /proc/[0-9]*/fd | grep -q /dev/input/event0'
say "thd runs as: $(stat -c %U "/proc/$(pidof thd)")"

# logged: the lines the trigger's commands wrote, which thd's unit keeps in
# the journal; thd's own messages aside (each action it runs, and the socket
# systemd passes it).
output() {
    service_output triggerhappy.service |
        grep -v -e '^Executing trigger action: ' -e '^Found socket passed from systemd$'
}
logged() { output | grep -c . || true; }
host_presses logged
actions=$(service_output triggerhappy.service | grep -c '^Executing trigger action: ' || true)
say "thd's messages: $actions trigger actions"
output >/run/presses.txt
show_log /run/presses.txt
say finished
finish
