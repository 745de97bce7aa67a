#!/bin/busybox sh
# The gpiomon recipe as its user installs it, under systemd itself: the
# script in /usr/local/bin, the unit in /etc/systemd/system, enabled and
# started with systemctl, its sandbox applied by systemd. The one edit a
# user makes for this wiring: a rising edge, since qemu drives the line high
# for a press. The unit's default line, GPIO17, is the board's line 3, which
# the host presses. With JOURNAL=yes in /case.env, the unit's journal form:
# no log file, each line on the service's standard output. With MISSING=yes,
# the same unit pointed at a line that is not there must then end failed at
# its start limit, the script's reason in the journal.
# shellcheck source=tests/kernel/button/guest.sh
. /guest.sh
# A kernel with gpio-keys built in has taken line 3 for its key.
if [ -e /sys/bus/platform/drivers/gpio-keys/gpio-keys ]; then
    echo gpio-keys >/sys/bus/platform/drivers/gpio-keys/unbind
fi
copy_program /examples/gpiomon/button-press-gpiomon /usr/local/bin
name=button-press-gpiomon
unit=/etc/systemd/system/$name.service
log=/var/log/button-press/presses.log
edits="s/^Environment=BUTTON_PRESS_EDGE=falling\$/Environment=BUTTON_PRESS_EDGE=rising/"
if [ "${JOURNAL:-}" = yes ]; then
    edits="$edits; s|^Environment=BUTTON_PRESS_LOG=.*|Environment=BUTTON_PRESS_LOG=|"
fi
sed -e "$edits" /examples/gpiomon/button-press-gpiomon.service >"$unit"
grep -q '=rising$' "$unit" || fail "the unit has no edge to edit"
grep -q '^ExecStart=.* GPIO17=happy$' "$unit" || fail "the unit's default is not GPIO17=happy"
say "$(gpiomon --version | head -n 1); $(systemctl --version | head -n 1)"

# logged: how many lines the presses logged, in the unit's form.
logged() {
    if [ "${JOURNAL:-}" = yes ]; then
        service_output $name.service | grep -c '^Button Pressed: ' || true
    else
        lines "$log"
    fi
}
systemctl daemon-reload
systemctl enable --now $name.service || fail "systemctl enable --now $name"
# A press before gpiomon holds the line would go unseen.
wait_until "gpiomon holding line 3" sh -c 'gpioinfo | grep -q "line *3:.*gpiomon"'
security $name.service
host_presses logged

# With MISSING=yes, the same unit pointed at a line the board does not have.
if [ "${MISSING:-}" = yes ]; then
    sed 's/ GPIO17=happy$/ GPIO99=happy/' "$unit" >/etc/systemd/system/$name-missing.service
    systemctl daemon-reload
    systemctl start $name-missing.service
    # Failed for good: not restarting any more, and systemd says why.
    # Five starts, each a few seconds on an emulated CPU, within the unit's limit.
    wait_seconds=300
    wait_until "$name-missing failed" sh -c "systemctl is-failed --quiet $name-missing.service"
    wait_seconds=120
    journalctl -q --no-pager -u $name-missing.service | grep -q 'Start request repeated too quickly' ||
        fail "$name-missing failed, but not at its start limit"
    state=$(systemctl is-failed $name-missing.service || true)
    reason=$(service_output $name-missing.service | sort -u)
    case $reason in
    *"no GPIO line 'GPIO99'"* | *"no GPIO line named 'GPIO99'"*) ;;
    *) fail "$name-missing's journal does not say why: $reason" ;;
    esac
    say "$name-missing: $state at its start limit, after $(systemctl show --property=NRestarts \
        --value $name-missing.service) restarts; the journal says: $reason"
fi

if [ "${JOURNAL:-}" = yes ]; then
    service_output $name.service >/run/presses.txt
    log=/run/presses.txt
fi
show_log "$log"
say finished
finish
