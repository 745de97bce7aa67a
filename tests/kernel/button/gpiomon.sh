# The gpiomon recipe as its user installs it, under systemd itself: the
# script in /usr/local/bin, the unit in /etc/systemd/system, enabled and
# started with systemctl, its sandbox applied by systemd. The one edit a
# user makes for this wiring: a rising edge, since the host drives the line
# high for a press. The unit's default line, GPIO17, is the board's line 3.
# Every press bounces, on the press and on the release.
# shellcheck shell=sh

gpiomon_name=button-press-gpiomon
gpiomon_unit=/etc/systemd/system/$gpiomon_name.service

# gpiomon_start [journal]: installs and starts the recipe, in the unit's
# journal form where asked (no log file: each line on the service's
# standard output).
gpiomon_start() {
    # A kernel with gpio-keys built in has taken line 3 for its key.
    if [ -e /sys/bus/platform/drivers/gpio-keys/gpio-keys ]; then
        echo gpio-keys >/sys/bus/platform/drivers/gpio-keys/unbind
    fi
    copy_program /examples/gpiomon/button-press-gpiomon /usr/local/bin
    edits="s/^Environment=BUTTON_PRESS_EDGE=falling\$/Environment=BUTTON_PRESS_EDGE=rising/"
    if [ "${1:-}" = journal ]; then
        edits="$edits; s|^Environment=BUTTON_PRESS_LOG=.*|Environment=BUTTON_PRESS_LOG=|"
    fi
    sed -e "$edits" /examples/gpiomon/button-press-gpiomon.service >"$gpiomon_unit"
    grep -q '=rising$' "$gpiomon_unit" || fail "the unit has no edge to edit"
    grep -q '^ExecStart=.* GPIO17=happy$' "$gpiomon_unit" || fail "the unit's default is not GPIO17=happy"
    say "$(gpiomon --version | head -n 1); $(systemctl --version | head -n 1)"
    systemctl daemon-reload
    systemctl enable --now $gpiomon_name.service || fail "systemctl enable --now $gpiomon_name"
    # A press before gpiomon holds the line would go unseen.
    wait_until "gpiomon holding line 3" sh -c 'gpioinfo | grep -q "line *3:.*gpiomon"'
    security $gpiomon_name.service
}


# part_gpiomon: the unit's log file.
part_gpiomon() {
    gpiomon_start
    log=/var/log/button-press/presses.log
    BOUNCED=yes presses cat "$log"
    show_log gpiomon "$log"
}

# part_gpiomon_journal: the unit's journal form.
part_gpiomon_journal() {
    gpiomon_start journal
    BOUNCED=yes presses service_output $gpiomon_name.service
    service_output $gpiomon_name.service >/run/presses.txt
    show_log gpiomon-journal /run/presses.txt
}

# gpiomon_variants NAME=SED...: copies of the running unit, each edited, and
# started.
gpiomon_variants() {
    for variant in "$@"; do
        sed "${variant#*=}" "$gpiomon_unit" >"/etc/systemd/system/$gpiomon_name-${variant%%=*}.service"
    done
    systemctl daemon-reload
    for variant in "$@"; do
        systemctl start "$gpiomon_name-${variant%%=*}.service" || true
    done
}

# part_gpiomon_refused: settings the script refuses, each in a copy of the
# unit: failed at once, never restarted (the script's own status, which
# only an edit mends), its one line of reason in the journal.
part_gpiomon_refused() {
    gpiomon_variants "missing=s/ GPIO17=happy\$/ GPIO99=happy/" \
        "twice=s/ GPIO17=happy\$/ GPIO17=happy GPIO17=sad/"
    for variant in "missing|4|no GPIO line 'GPIO99' (gpioinfo lists them)" \
        "twice|2|GPIO17 and GPIO17 are the same line"; do
        IFS='|' read -r name status reason <<EOF
$variant
EOF
        unit=$gpiomon_name-$name.service
        wait_until "$unit failed" systemctl is-failed --quiet "$unit"
        restarts=$(systemctl show --property=NRestarts --value "$unit")
        exited=$(systemctl show --property=ExecMainStatus --value "$unit")
        said=$(service_output "$unit")
        [ "$restarts" = 0 ] || fail "$unit was restarted $restarts times"
        [ "$exited" = "$status" ] || fail "$unit exited with status $exited, not $status"
        [ "$(echo "$said" | grep -c .)" = 1 ] || fail "$unit said more than one line: $said"
        case $said in
        *": $reason"*) ;;
        *) fail "$unit does not say why: $said" ;;
        esac
        say "$unit: failed at once, status $exited, $restarts restarts; it said: $said"
    done
}

# part_gpiomon_start_limit: a unit whose gpiomon ends at each start (its line
# is busy, held by the running unit) is started again, and stays failed once
# at its start limit.
part_gpiomon_start_limit() {
    unit=$gpiomon_name-busy.service
    gpiomon_variants "busy=s/^Description=.*/&, again/"
    wait_until "$unit failed" systemctl is-failed --quiet "$unit"
    journalctl -q --no-pager -u "$unit" | grep -q 'Start request repeated too quickly' ||
        fail "$unit failed, but not at its start limit"
    said=$(service_output "$unit" | sort -u | tr '\n' ' ')
    case $said in
    *"gpiomon ended"*) ;;
    *) fail "$unit's journal does not say why: $said" ;;
    esac
    say "$unit: failed at its start limit, after $(systemctl show --property=NRestarts --value "$unit")" \
        "restarts; it said: $said"
}
