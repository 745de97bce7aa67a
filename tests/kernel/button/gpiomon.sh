#!/bin/busybox sh
# The gpiomon recipe, installed as its unit says and started as systemd
# starts the unit, on the board's GPIO line 3, which the host presses. The
# edits a user makes for their wiring: line 3 (the board's) for 17, and a
# rising edge, since qemu drives the line high for a press. With JOURNAL=yes
# on the kernel's command line, the unit's journal form: no log file, each
# line on the service's standard output.
# shellcheck source=tests/kernel/button/guest.sh
. /guest.sh
# A kernel with gpio-keys built in has taken line 3 for its key.
if [ -e /sys/bus/platform/drivers/gpio-keys/gpio-keys ]; then
    echo gpio-keys >/sys/bus/platform/drivers/gpio-keys/unbind
fi
copy_program /examples/gpiomon/button-press-gpiomon /usr/local/bin
mkdir -p /etc/systemd/system
unit=/etc/systemd/system/button-press-gpiomon.service
log=/var/log/button-press/presses.log
edits="s/ 17=happy\$/ 3=happy/; s/=falling\$/=rising/"
if [ "${JOURNAL:-}" = yes ]; then
    edits="$edits; s|^Environment=BUTTON_PRESS_LOG=.*|Environment=BUTTON_PRESS_LOG=|"
    log=/run/journal.log
fi
sed -e "$edits" /examples/gpiomon/button-press-gpiomon.service >"$unit"
if ! grep -q ' 3=happy$' "$unit" || ! grep -q '=rising$' "$unit"; then
    fail "the unit has no line or edge to edit"
fi
say "$(gpiomon --version | head -n 1)"
run_unit "$unit"
# A press before gpiomon holds the line would go unseen.
wait_until "gpiomon holding line 3" sh -c 'gpioinfo | grep -q "line *3:.*gpiomon"'
host_presses "$log"
show_log "$log"
say finished
finish
