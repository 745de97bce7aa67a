# The OpenWrt recipe, with BusyBox's ash as the shell, as OpenWrt's is, and
# BusyBox's syslogd (in memory, read with logread) for OpenWrt's logd. The
# router has its own rc.button/wps, which must go on starting WPS pairing.
# The recipe is installed as the README says, with the script that tells
# buttons' names. Each press is made as procd makes it: /etc/rc.button/wps
# run from an empty environment with its streams on /dev/null, and every
# script in /etc/hotplug.d/button/ sourced in a subshell, as hotplug-call
# does, ACTION=pressed then released, BUTTON and SEEN set. 5 presses one at
# a time, presses of another button, then a burst of 20 at once.
# Each press of the wps button must log one line, the router's pairing must
# start once a press, and the log file, where one is set, must stay bounded,
# lose no line to presses at once, and report a press it cannot log. The
# README's checks are made by hand, and a mood of quotes, spaces, ; and $,
# set as the script's comment says, must be logged exactly.
# shellcheck shell=sh

# procd_press BUTTON: a press and its release, as procd handles each.
env_of() { echo "PATH=/usr/sbin:/usr/bin:/sbin:/bin ACTION=$1 BUTTON=$2 SEEN=$3"; }
procd_press() {
    for action in pressed:0 released:1; do
        # shellcheck disable=SC2046 # the environment's words
        if [ -x "/etc/rc.button/$1" ]; then
            env -i $(env_of "${action%:*}" "$1" "${action#*:}") "/etc/rc.button/$1" \
                </dev/null >/dev/null 2>&1 || fail "rc.button/$1 ${action%:*}: exit status $?"
        fi
        for script in /etc/hotplug.d/button/*; do
            # shellcheck disable=SC2046
            (env -i $(env_of "${action%:*}" "$1" "${action#*:}") /bin/sh -c ". $script" \
                </dev/null >/dev/null 2>&1)
        done
    done
}
logged() { logread | grep -c ' button-press: ' || true; }
# set_setting NAME VALUE: edits the script's NAME= line, as its comment says.
set_setting() {
    script=/etc/hotplug.d/button/50-button-press
    found=no
    while IFS= read -r text; do
        case $text in
        "$1="*) printf '%s=%s\n' "$1" "$2" && found=yes ;;
        *) printf '%s\n' "$text" ;;
        esac
    done <"$script" >"$script.new"
    mv "$script.new" "$script"
    [ "$found" = yes ] || fail "50-button-press has no $1= line"
}
# last_logged: the last line the recipe sent to the system log.
last_logged() { logread | sed -n 's/.* button-press: //p' | tail -n 1; }

part_openwrt() {
    syslogd -C64
    mkdir -p /etc/rc.button
    copy_program /button/openwrt-wps /etc/rc.button
    mv /etc/rc.button/openwrt-wps /etc/rc.button/wps
    # What hostapd_cli would do: start pairing, here said in a file.
    printf '#!/bin/sh\necho "hostapd_cli $*" >>/tmp/wps.log\n' >/usr/sbin/hostapd_cli
    chmod 0755 /usr/sbin/hostapd_cli
    mkdir -p /etc/hotplug.d/button
    cp /examples/openwrt/etc/hotplug.d/button/00-button-name /etc/hotplug.d/button/
    cp /examples/openwrt/etc/hotplug.d/button/50-button-press /etc/hotplug.d/button/

    PRESSES=5 BURST=20
    i=0
    while [ "$i" -lt "$PRESSES" ]; do
        pressed
        procd_press wps
        procd_press reset # another button: not this recipe's
        i=$((i + 1))
    done
    # A burst: the presses at once, as procd runs each as it comes.
    i=0
    while [ "$i" -lt "$BURST" ]; do
        pressed
        procd_press wps &
        i=$((i + 1))
    done
    wait
    all=$((PRESSES + BURST))
    wait_until "$all lines in the system log" sh -c "[ \$(logread | grep -c ' button-press: ') -ge $all ]"
    sleep 1 # a line logged late, or twice, shows
    pairings=$(lines /tmp/wps.log)
    [ "$pairings" -eq "$all" ] || fail "$all presses of wps started WPS pairing $pairings times"
    say "the router's own rc.button/wps: WPS pairing started $pairings times"
    names=$(logread | sed -n 's/.* button: //p' | sort | uniq -c | tr -s ' ' | tr '\n' ';')
    say "00-button-name logged:$names"
    case $names in
    *" $all wps pressed;"*" $all wps released;"*) ;;
    *) fail "00-button-name did not log each press and release: $names" ;;
    esac
    logread | sed -n 's/.* button-press: //p' >/tmp/presses.txt
    show_log openwrt /tmp/presses.txt

    # The README's checks on the router: the program, then the script by hand.
    said=$(button-press happy 2>&1) || fail "button-press happy: $said"
    [ "$said" = "Button Pressed: happy" ] || fail "button-press happy said: $said"
    ACTION=pressed BUTTON=wps sh /etc/hotplug.d/button/50-button-press
    wait_until "the line of the press by hand" at_least $((all + 1)) logged
    if [ "$(logged)" -ne $((all + 1)) ] || [ "$(last_logged)" != "Button Pressed: happy" ]; then
        fail "the press by hand logged: $(logread | tail -n 3)"
    fi
    say "by hand: button-press happy said \"$said\"; ACTION=pressed BUTTON=wps logged \"$(last_logged)\""

    # A mood that would be code if the settings were run: logged exactly.
    # shellcheck disable=SC2016 # the mood's $ and ` are its own
    awkward='it'"'"'s "two words"; echo $HOME $(id) `id` \ %s'
    set_setting mood "$awkward"
    procd_press wps
    wait_until "the awkward mood's line" at_least $((all + 2)) logged
    [ "$(last_logged)" = "Button Pressed: $awkward" ] || fail "the awkward mood logged: $(last_logged)"
    say "mood=$awkward: logged \"$(last_logged)\""

    # The file form: the log on flash (/root), kept under 64 KiB.
    set_setting log /root/presses.log
    grep -q '^log=/root/presses.log$' /etc/hotplug.d/button/50-button-press || fail "no log= to set"
    mount -t tmpfs -o size=256k tmpfs /root
    procd_press wps
    [ "$(lines /root/presses.log)" -eq 1 ] || fail "the log file holds $(lines /root/presses.log) lines, not 1"
    dd if=/dev/zero of=/root/presses.log bs=1k count=32 2>/dev/null
    procd_press wps
    if [ "$(lines /root/presses.log)" -ne 1 ] || [ "$(wc -c </root/presses.log.1)" -ne 32768 ]; then
        fail "a log of 32 KiB was not moved to presses.log.1"
    fi
    say "the log file: at 32 KiB moved to presses.log.1; $(wc -c </root/presses.log) bytes since"
    # Presses at once on a full log: it is moved once, and no line is lost. A
    # press may append to it before it is moved: its line is then in .1.
    awk 'BEGIN { for (i = 1; i <= 2400; i++) printf "old line %04d\n", i }' >/root/presses.log
    cp /root/presses.log /tmp/old.log
    i=0
    while [ "$i" -lt "$BURST" ]; do
        procd_press wps &
        i=$((i + 1))
    done
    wait
    head -n 2400 /root/presses.log.1 | cmp -s - /tmp/old.log ||
        fail "$BURST presses at once on a full log: presses.log.1 does not begin with the 2400 old lines"
    tail -n +2401 /root/presses.log.1 | cat - /root/presses.log >/tmp/new.log
    if [ "$(lines /tmp/new.log)" -ne "$BURST" ] ||
        [ "$(grep -c -x -F "Button Pressed: $awkward" /tmp/new.log)" -ne "$BURST" ]; then
        fail "$BURST presses at once on a full log left: $(sort /tmp/new.log | uniq -c)"
    fi
    say "$BURST presses at once on a full log: moved once, the 2400 old lines and" \
        "$BURST new kept ($(($(lines /root/presses.log.1) - 2400)) of them in .1)"
    # A full flash: the press is reported to the system log.
    umount /root
    mount -t tmpfs -o size=16k tmpfs /root
    dd if=/dev/zero of=/root/filler bs=4k 2>/dev/null
    procd_press wps
    sleep 1
    logread | grep -q 'button-press: a press of wps was not logged: button-press: write error: No space left on device$' ||
        fail "the lost press did not reach the system log: $(logread | tail -n 5)"
    say "system log: $(logread | sed -n 's/.* button-press: \(a press\)/\1/p')"

}
