# The gpio-key and triggerhappy recipe under systemd itself: the board's
# gpio-keys key set, as the recipe's config.txt line sets it, to a key that
# shuts nothing down (the host did that in the board's device tree); the
# README's config.txt step run on a copy of a Pi's config.txt; the package
# installed with dpkg, its trigger not active until the README's one
# command; Debian's own triggerhappy.service, unchanged, enabled and started
# as its package's scripts would, running thd as the user nobody. The lines
# are counted in the journal.
# shellcheck shell=sh

# triggerhappy_output: the lines the trigger's commands wrote, which thd's
# unit keeps in the journal; thd's own messages aside (each action it runs,
# and the socket systemd passes it).
triggerhappy_output() {
    service_output triggerhappy.service |
        grep -v -e '^Executing trigger action: ' -e '^Found socket passed from systemd$'
}
triggerhappy_lines() { triggerhappy_output | grep -c . || true; }

# triggerhappy_presses PART: the part's presses, and its log: the lines
# since the part began.
triggerhappy_presses() {
    before=$(triggerhappy_lines)
    say "button-press: $(command -v button-press)"
    since() { triggerhappy_output | tail -n +$((before + 1)); }
    presses since
    since >"/run/$1.txt"
    show_log "$1" "/run/$1.txt"
}

trigger_link=/etc/triggerhappy/triggers.d/button-press.conf
# thd_reading: until thd reads the key; a press before would go unseen.
thd_reading() { wait_until "thd reading /dev/input/event0" sh -c 'ls -l /proc/[0-9]*/fd | grep -q /dev/input/event0'; }
# key_bound: until gpio-keys has the key.
key_bound() { wait_until "/dev/input/event0: gpio-keys bound" test -e /dev/input/event0; }

# triggerhappy_enable: the trigger enabled by the command its file gives.
triggerhappy_enable() {
    if [ -e $trigger_link ] || [ -L $trigger_link ]; then fail "the trigger is active before it was enabled"; fi
    command=$(sed -n 's/^#   sudo ln -s /ln -s /p' /usr/share/button-press/triggerhappy/button-press.conf)
    command=$(echo "$command" | sed 's/ sudo / /g')
    [ -n "$command" ] || fail "the trigger's file gives no command to enable it"
    say "enabling the trigger: $command"
    sh -c "$command" || fail "the trigger's command failed"
    thd_reading
}

# triggerhappy_config_txt: the README's config.txt step, twice, on a Pi's
# file whose last section is [pi4] and whose last line has no line end.
triggerhappy_config_txt() {
    mkdir -p /boot/firmware
    printf '[pi4]\ndtoverlay=vc4-kms-v3d' >/boot/firmware/config.txt
    cp /boot/firmware/config.txt /run/config.txt.before
    step=$(sed -n '/^<!-- the config.txt step -->$/,/^```$/p' /examples/triggerhappy/README.md |
        sed '1,2d; $d; s/sudo //g')
    [ -n "$step" ] || fail "the README has no config.txt step"
    sh -c "$step" || fail "the README's config.txt step failed"
    sh -c "$step" || fail "the README's config.txt step failed, run again"
    overlay=$(grep '^dtoverlay=' /usr/share/button-press/triggerhappy/config.txt)
    printf '[pi4]\ndtoverlay=vc4-kms-v3d\n[all]\n%s\n' "$overlay" >/run/config.txt.want
    cmp -s /boot/firmware/config.txt /run/config.txt.want ||
        fail "the config.txt step, twice, left: $(cat /boot/firmware/config.txt)"
    cmp -s /boot/firmware/config.txt.before-button-press /run/config.txt.before ||
        fail "the config.txt step kept no copy of the file before it"
    say "config.txt, the step run twice: [all] and the overlay once, after its last line; the old file kept"
}

# part_triggerhappy: the program from the package, in /usr/bin.
# proves: triggerhappy
part_triggerhappy() {
    load_modules evdev gpio_keys
    key_bound
    say "input device: $(grep -h '^N: ' /proc/bus/input/devices | tr '\n' ' ')"
    dpkg_install button-press
    triggerhappy_config_txt
    # Its init.d script aside, as the package's deb-systemd-helper does: this
    # root has no update-rc.d.
    SYSTEMCTL_SKIP_SYSV=1 systemctl enable --now triggerhappy.socket triggerhappy.service ||
        fail "systemctl enable --now triggerhappy"
    triggerhappy_enable
    say "thd runs as: $(stat -c %U "/proc/$(pidof thd)")"
    triggerhappy_presses triggerhappy
}

# part_triggerhappy_tarball: the recipes' own package, which takes the
# place of the program's where that is installed (it conflicts with and
# replaces it), and the program from the tarball instead, in /usr/local/bin,
# as the README installs it where there is no package (a Pi Zero): on
# 32-bit Arm, the static program built for ARMv6. Where gpiomon-upgrade has
# not purged the program's package, the trigger's link is kept.
# proves: triggerhappy
part_triggerhappy_tarball() {
    dpkg_install button-press-recipes
    status=$(dpkg-query -W -f '${Status}' button-press 2>/dev/null || true)
    [ ! -e /usr/bin/button-press ] || fail "the package's program is still there"
    state=$(systemctl is-active button-press-gpiomon.service || true)
    [ "$state" = inactive ] || fail "with button-press gone, button-press-gpiomon is $state"
    say "button-press: ${status:-purged}; its program gone, button-press-gpiomon $state"
    # The key back with gpio-keys, now that gpiomon no longer holds its line.
    [ -e /sys/bus/platform/drivers/gpio-keys/gpio-keys ] ||
        echo gpio-keys >/sys/bus/platform/drivers/gpio-keys/bind || fail "gpio-keys did not take line $BUTTON_LINE back"
    key_bound
    tar -xzf /button/program.tar.gz -C /tmp
    copy_program /tmp/button-press-*/button-press /usr/local/bin
    case $status in
    *" not-installed" | "")
        # Purged before (gpiomon-upgrade): the link, which then pointed at
        # nothing, gone with it; enabled again.
        if [ -L $trigger_link ]; then fail "the package's removal left the trigger's link"; fi
        triggerhappy_enable
        ;;
    *" config-files")
        # Replaced: the link kept, since the recipes' package has its file.
        [ -e $trigger_link ] || fail "replacing the package took the trigger's link, or left it pointing at nothing"
        say "the trigger's link kept, to the recipes' package's file"
        # thd opens the key anew, as udev would have it do when it came back.
        systemctl restart triggerhappy.service
        thd_reading
        ;;
    *) fail "button-press-recipes left button-press $status" ;;
    esac
    triggerhappy_presses triggerhappy-tarball
    actions=$(service_output triggerhappy.service | grep -c '^Executing trigger action: ' || true)
    say "thd's messages: $actions trigger actions"
    systemctl stop triggerhappy.socket triggerhappy.service
}
