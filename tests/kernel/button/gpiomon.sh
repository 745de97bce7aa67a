# The gpiomon recipe as its user installs it, under systemd itself: the
# package, installed with dpkg where the guest has it (its maintainer
# scripts run), else unpacked in the root by the host; the one file edited,
# /etc/button-press/gpiomon.conf, as its README says (the button's line
# uncommented and, since a press drives the line high, a rising
# edge); the unit enabled and started with systemctl, its sandbox applied by
# systemd, /dev and /dev/shm read-only to it. The button line, GPIO17, is
# the board's button line. Every press bounces, on the press and on the release.
# shellcheck shell=sh

# unit_property NAME UNIT: the property NAME of UNIT, as systemd has it.
unit_property() { systemctl show --property="$1" --value "$2"; }
# gpiomon_holding: until gpiomon holds the line; a press before would go unseen.
gpiomon_holding() { wait_until "gpiomon holding line $BUTTON_LINE" sh -c "gpioinfo | grep -q 'line *$BUTTON_LINE:.*gpiomon'"; }
gpiomon_name=button-press-gpiomon
gpiomon_settings=/etc/button-press/gpiomon.conf
gpiomon_unit=/usr/lib/systemd/system/$gpiomon_name.service

# gpiomon_install: the package, with dpkg where the guest has /button/debs
# (else the host unpacked it), its unit left disabled: it needs a button.
gpiomon_install() {
    [ ! -d /button/debs ] || dpkg_install button-press
    [ -e $gpiomon_unit ] || fail "no $gpiomon_unit: the package is not there"
    enabled=$(systemctl is-enabled $gpiomon_name.service || true)
    [ "$enabled" = disabled ] || fail "the package left $gpiomon_name $enabled"
}

# gpiomon_start [journal]: edits the settings as the README says, in the
# journal form where asked, and enables the unit.
gpiomon_start() {
    # A kernel with gpio-keys built in has taken the button's line for its key.
    if [ -e /sys/bus/platform/drivers/gpio-keys/gpio-keys ]; then
        echo gpio-keys >/sys/bus/platform/drivers/gpio-keys/unbind
    fi
    edits='s/^#button=GPIO17=happy$/button=GPIO17=happy/; s/^edge=falling$/edge=rising/'
    if [ "${1:-}" = journal ]; then
        edits="$edits; s|^log=.*|log=journal|"
    fi
    sed -i "$edits" $gpiomon_settings
    grep -q '^button=GPIO17=happy$' $gpiomon_settings || fail "the settings have no #button=GPIO17=happy line"
    grep -q '^edge=rising$' $gpiomon_settings || fail "the settings have no edge to edit"
    say "$(gpiomon --version | head -n 1); $(systemctl --version | head -n 1)"
    systemctl enable --now $gpiomon_name.service || fail "systemctl enable --now $gpiomon_name"
    gpiomon_holding
    # /dev and /dev/shm as the unit's script sees them, in its mount
    # namespace: no file can be made there.
    pid=$(unit_property MainPID $gpiomon_name.service)
    for folder in /dev /dev/shm; do
        if nsenter --mount="/proc/$pid/ns/mnt" touch "$folder/button-case" 2>/run/nsenter.txt; then
            fail "the unit may write $folder: $(grep " $folder " "/proc/$pid/mountinfo")"
        fi
        say "the unit may not write $folder: $(cat /run/nsenter.txt)"
    done
}

gpiomon_log=/var/log/button-press/presses.log

# part_gpiomon: the unit, which the package left disabled; the log file,
# each line after its time; then the log rotated by the package's logrotate
# file, and a press logged in the new one.
# proves: kernel sandbox logrotate
part_gpiomon() {
    gpiomon_install
    gpiomon_start
    BOUNCED=yes presses untimed $gpiomon_log
    say "a line as logged: $(tail -n 1 $gpiomon_log)"
    logrotate -d /etc/logrotate.d/button-press 2>/run/logrotate.txt ||
        fail "logrotate -d refused the package's file: $(cat /run/logrotate.txt)"
    logrotate --force --state /run/logrotate.state /etc/logrotate.d/button-press ||
        fail "logrotate could not rotate the log"
    if [ ! -s $gpiomon_log.1.gz ] || [ -s $gpiomon_log ]; then
        fail "logrotate left: $(echo /var/log/button-press/*)"
    fi
    press bounced
    await_lines "a press in the new log: its line" 1 untimed $gpiomon_log
    say "rotated: $(echo /var/log/button-press/*)"
    { zcat $gpiomon_log.1.gz && cat $gpiomon_log; } >/run/presses.txt
    untimed /run/presses.txt >/run/untimed.txt
    show_log gpiomon /run/untimed.txt
}

# part_gpiomon_journal: the unit's journal form (log=journal).
# proves: kernel journal
part_gpiomon_journal() {
    gpiomon_install
    gpiomon_start journal
    BOUNCED=yes presses service_output $gpiomon_name.service
    service_output $gpiomon_name.service >/run/presses.txt
    show_log gpiomon-journal /run/presses.txt
}

# gpiomon_variant NAME SED: a copy of the running unit, reading its own copy
# of the settings, edited by SED, started; sets unit to its name.
gpiomon_variant() {
    unit=$gpiomon_name-$1.service
    sed "$2" $gpiomon_settings >"/run/gpiomon-$1.conf"
    sed "s|--settings $gpiomon_settings\$|--settings /run/gpiomon-$1.conf|" $gpiomon_unit >"/etc/systemd/system/$unit"
    systemctl daemon-reload
    systemctl start "$unit" || true
}

# part_gpiomon_refused: the button's line commented out again, as the
# package installs it, in a copy of the unit: failed at once, never
# restarted (the script's own status, which only an edit mends), its one
# line of reason in the journal naming the file to edit.
# proves: unit-refused
part_gpiomon_refused() {
    gpiomon_variant unset "s/^button=GPIO17=happy\$/#button=GPIO17=happy/"
    wait_until "$unit failed" systemctl is-failed --quiet "$unit"
    restarts=$(unit_property NRestarts "$unit")
    exited=$(unit_property ExecMainStatus "$unit")
    said=$(service_output "$unit")
    [ "$restarts" = 0 ] || fail "$unit was restarted $restarts times"
    [ "$exited" = 2 ] || fail "$unit exited with status $exited, not 2"
    case $said in
    *": no button is set in /run/gpiomon-unset.conf: add one such as button=GPIO17=happy, then restart") ;;
    *) fail "$unit did not say in one line why: $said" ;;
    esac
    [ "$(echo "$said" | grep -c .)" = 1 ] || fail "$unit said more than one line: $said"
    say "$unit: failed at once, status $exited, $restarts restarts; it said: $said"
}

# part_gpiomon_start_limit: a unit whose gpiomon ends at each start (its line
# is busy, held by the running unit) is started again, and stays failed once
# at its start limit.
# proves: start-limit
part_gpiomon_start_limit() {
    gpiomon_variant busy "s/^#.*//"
    wait_until "$unit failed" systemctl is-failed --quiet "$unit"
    journalctl -q --no-pager -u "$unit" | grep -q 'Start request repeated too quickly' ||
        fail "$unit failed, but not at its start limit"
    said=$(service_output "$unit" | sort -u | tr '\n' ' ')
    case $said in
    *"gpiomon ended"*) ;;
    *) fail "$unit's journal does not say why: $said" ;;
    esac
    say "$unit: failed at its start limit, after $(unit_property NRestarts "$unit")" \
        "restarts; it said: $said"
}

# part_gpiomon_upgrade: an upgrade keeps the user's settings, which stay in
# force, and restarts the unit; remove stops it; purge takes the settings
# and the log; with a copy of the unit made by hand, as the recipe was
# installed before it was packaged, the upgrade warns of the copy.
# proves: dpkg
part_gpiomon_upgrade() {
    before=$(unit_property MainPID $gpiomon_name.service)
    cp $gpiomon_unit /etc/systemd/system/
    dpkg_run --force-confold -i /button/debs/next/button-press_*.deb
    grep -q "/etc/systemd/system/$gpiomon_name.service overrides the packaged" /run/dpkg.out ||
        fail "the upgrade did not warn of the unit copied by hand"
    # The copy moved away as the README says; the reload of remove, below,
    # makes systemd forget it.
    rm /etc/systemd/system/$gpiomon_name.service
    grep -q '^# A default changed by an upgrade\.$' $gpiomon_settings.dpkg-dist ||
        fail "the upgrade's default settings are not in $gpiomon_settings.dpkg-dist"
    if ! grep -q '^button=GPIO17=happy$' $gpiomon_settings || ! grep -q '^edge=rising$' $gpiomon_settings ||
        grep -q '^# A default changed by an upgrade\.$' $gpiomon_settings; then
        fail "the upgrade did not keep the user's settings: $(grep -v '^#' $gpiomon_settings)"
    fi
    wait_until "$gpiomon_name restarted" systemctl is-active --quiet $gpiomon_name.service
    after=$(unit_property MainPID $gpiomon_name.service)
    [ "$after" != "$before" ] || fail "the upgrade did not restart $gpiomon_name"
    say "upgraded to $(dpkg-query -W -f '${Version}' button-press); settings kept; restarted"
    # The user's settings in force: a press on their line, with their edge,
    # logged where they said.
    gpiomon_holding
    earlier=$(lines $gpiomon_log)
    since() { untimed $gpiomon_log | tail -n +$((earlier + 1)); }
    press bounced
    await_lines "a press after the upgrade: its line" 1 since
    since >/run/untimed.txt

    dpkg_run -r button-press
    state=$(systemctl is-active $gpiomon_name.service || true)
    [ "$state" = inactive ] || fail "after dpkg -r, $gpiomon_name is $state"
    loaded=$(unit_property LoadState $gpiomon_name.service)
    [ "$loaded" = not-found ] || fail "after dpkg -r, $gpiomon_name is $loaded, not gone"
    [ -f $gpiomon_settings ] || fail "dpkg -r took the settings"
    say "removed: $gpiomon_name $state, $loaded; the settings kept"
    dpkg_run -P button-press
    for gone in /etc/button-press /var/log/button-press /etc/systemd/system/$gpiomon_name.service \
        /etc/systemd/system/multi-user.target.wants/$gpiomon_name.service; do
        if [ -e "$gone" ] || [ -L "$gone" ]; then fail "dpkg -P left $gone"; fi
    done
    say "purged: the settings, the log and the enablement gone"
    show_log gpiomon-upgrade /run/untimed.txt
}
