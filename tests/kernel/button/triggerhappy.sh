# The gpio-key and triggerhappy recipe under systemd itself: the board's
# gpio-keys key set, as the recipe's config.txt line sets it, to a key that
# shuts nothing down (the host did that in the board's device tree); the
# trigger installed as the recipe says; Debian's own triggerhappy.service,
# unchanged, enabled and started as its package's scripts would, running thd
# as the user nobody. The lines are counted in the journal.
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
    # shellcheck disable=SC2317 # called by presses
    since() { triggerhappy_output | tail -n +$((before + 1)); }
    presses since
    triggerhappy_output | tail -n +$((before + 1)) >"/run/$1.txt"
    show_log "$1" "/run/$1.txt"
}

# part_triggerhappy: the program from the package, in /usr/bin.
part_triggerhappy() {
    load_input_drivers
    wait_until "/dev/input/event0: gpio-keys bound" test -e /dev/input/event0
    say "input device: $(grep -h '^N: ' /proc/bus/input/devices | tr '\n' ' ')"
    mkdir -p /etc/triggerhappy/triggers.d
    cp /examples/triggerhappy/button-press.conf /etc/triggerhappy/triggers.d/
    # Its init.d script aside, as the package's deb-systemd-helper does: this
    # root has no update-rc.d.
    SYSTEMCTL_SKIP_SYSV=1 systemctl enable --now triggerhappy.socket triggerhappy.service ||
        fail "systemctl enable --now triggerhappy"
    # A press before thd reads the key would go unseen.
    wait_until "thd reading /dev/input/event0" sh -c 'ls -l /proc/[0-9]*/fd | grep -q /dev/input/event0'
    say "thd runs as: $(stat -c %U "/proc/$(pidof thd)")"
    triggerhappy_presses triggerhappy
}

# part_triggerhappy_tarball: the program from the tarball instead, in
# /usr/local/bin, as the README installs it where there is no package (a
# Pi Zero): on armhf, the static program built for ARMv6.
part_triggerhappy_tarball() {
    rm /usr/bin/button-press
    tar -xzf /button/program.tar.gz -C /tmp
    copy_program /tmp/button-press-*/button-press /usr/local/bin
    triggerhappy_presses triggerhappy-tarball
    actions=$(service_output triggerhappy.service | grep -c '^Executing trigger action: ' || true)
    say "thd's messages: $actions trigger actions"
    systemctl stop triggerhappy.socket triggerhappy.service
}
