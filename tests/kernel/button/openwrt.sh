# The OpenWrt recipe, with BusyBox's ash as the shell, as OpenWrt's is, and
# BusyBox's syslogd (in memory, read with logread) for OpenWrt's logd. The
# router has its own rc.button/wps, which must go on starting WPS pairing.
# The recipe is installed as the README says: the script, its settings file
# and the script that tells buttons' names. Each press is made as procd
# makes it: /etc/rc.button/wps run from an empty environment with its
# streams on /dev/null, and every script in /etc/hotplug.d/button/ sourced
# in a subshell, as hotplug-call does, ACTION=pressed then released, BUTTON
# and SEEN set. 5 presses one at a time, presses of another button, then a
# burst of 20 at once. Each press of the wps button must log one line, the
# router's pairing must start once a press, and the log file, where one is
# set, must stay bounded, lose no line to presses at once, give each line its
# press's time and report a press it cannot log. The README's checks are
# made by hand, and a mood of quotes, spaces, ; and $, set as the settings
# file says, must be logged exactly. Edits of the settings file, each
# sourced by BusyBox's ash and by dash: a Windows editor's line ends and
# trailing blanks must still log the press's line once, and each mistake
# must log one line at priority err that names it, and nothing else. The
# rotation's lock: no other user can open it, one that is not root's is
# reported, a holder killed does not keep the log from moving, and nothing
# is kept in /tmp or /var.
# shellcheck shell=sh

settings=/etc/button-press.conf
# The shell that hotplug-call sources the scripts in: OpenWrt's is BusyBox's.
hotplug_shell=/bin/sh

# procd_press BUTTON: a press and its release, as procd handles each.
env_of() { echo "PATH=/usr/sbin:/usr/bin:/sbin:/bin ACTION=$1 BUTTON=$2 SEEN=$3"; }
procd_press() {
    for action in pressed:0 released:1; do
        # shellcheck disable=SC2046 # the environment's words
        if [ -x "/etc/rc.button/$1" ]; then
            env -i $(env_of "${action%:*}" "$1" "${action#*:}") "/etc/rc.button/$1" \
                </dev/null >/dev/null 2>&1 || fail "rc.button/$1 ${action%:*}: exit status $?"
        fi
        hotplug_call "${action%:*}" "$1" "${action#*:}"
    done
}
# hotplug_call ACTION BUTTON SEEN: the scripts of /etc/hotplug.d/button/, as
# hotplug-call sources them.
hotplug_call() {
    for script in /etc/hotplug.d/button/*; do
        # shellcheck disable=SC2046
        (env -i $(env_of "$1" "$2" "$3") "$hotplug_shell" -c ". $script" </dev/null >/dev/null 2>&1)
    done
}
logged() { logread | grep -c ' button-press: ' || true; }
# set_setting NAME VALUE: sets the settings file's NAME= line, as it says.
set_setting() {
    found=no
    while IFS= read -r text; do
        case $text in
        "$1="*) printf '%s=%s\n' "$1" "$2" && found=yes ;;
        *) printf '%s\n' "$text" ;;
        esac
    done <"$settings" >"$settings.new"
    mv "$settings.new" "$settings"
    [ "$found" = yes ] || fail "$settings has no $1= line"
}
# last_logged: the last line the recipe sent to the system log.
last_logged() { logread | sed -n 's/.* button-press: //p' | tail -n 1; }

# between MARK: the recipe's lines in the system log after the line
# "button-case: MARK begins", up to "button-case: MARK ends", which it waits
# for: syslogd takes the messages in the order sent, so every line of what
# ran in between is there once the end is.
mark() { logger -t button-case "$1"; }
between() {
    wait_until "the system log's line \"$1 ends\"" sh -c "logread | grep -qF ' button-case: $1 ends'"
    logread | awk -v begins=" button-case: $1 begins" -v ends=" button-case: $1 ends" '
        substr($0, length($0) - length(ends) + 1) == ends { inside = 0 }
        inside && / button-press: / { print }
        substr($0, length($0) - length(begins) + 1) == begins { inside = 1 }'
}
# one_logged MARK END: fails unless the recipe logged exactly one line
# between MARK's lines, and it ends with END (its priority, tag and text).
one_logged() {
    got=$(between "$1")
    if [ "$(echo "$got" | grep -c .)" != 1 ] || [ "${got%"$2"}" = "$got" ]; then
        fail "$1: the recipe logged [$got], not one line that ends [$2]"
    fi
}

# edited EDIT: the shipped settings, with EDIT made, as sed expressions.
edited() {
    sed "$1" /examples/openwrt/etc/button-press.conf >"$settings"
}
# settings_edits: each edit, a press of wps sourced by each shell; exactly
# the press's line, or exactly one line at priority err that says what.
settings_edits() {
    shells="/bin/sh /usr/bin/dash"
    crlf=$(printf '\r')
    tab=$(printf '\t')
    for shell in $shells; do
        hotplug_shell=$shell
        say "the settings' edits, sourced by $shell ($(readlink -f "$shell"))"
        while IFS='|' read -r name edit expected; do
            edited "$edit"
            mark "$name, $shell begins"
            hotplug_call pressed wps 0
            hotplug_call released wps 1
            mark "$name, $shell ends"
            case $expected in
            "Button Pressed: "*) want=" user.notice button-press: $expected" ;;
            *) want=" user.err button-press: $settings: $expected; a press of wps was not logged" ;;
            esac
            one_logged "$name, $shell" "$want"
            say "  $name: ${got#* button-press: }"
        done <<EDITS
Windows line ends|s/\$/$crlf/|Button Pressed: happy
a blank after button_name=wps|s/^button_name=wps\$/& /|Button Pressed: happy
blanks and a tab after mood=happy|s/^mood=happy\$/&  $tab/|Button Pressed: happy
mood = happy|s/^mood=happy\$/mood = happy/|"mood = happy" has blanks around its =, which NAME=value takes none of
a misspelt key|s/^mood=/moood=/|unknown setting "moood" (button_name, mood and log are known)
an empty mood|s/^mood=.*/mood=/|mood is empty: give the text each press logs
an empty button name|s/^button_name=.*/button_name=/|button_name is empty: name the button whose presses are logged
a log that is no path|s,^log=.*,log=presses.log,|log=presses.log is not an absolute path
a setting twice|s/^mood=happy\$/&\nmood=sad/|mood is set twice
EDITS
    done
    hotplug_shell=/bin/sh
    cp /examples/openwrt/etc/button-press.conf "$settings"
}

# timed FILE: fails unless each line of FILE begins with a time.
timed() {
    if untimed "$1" | grep -q '^no time: '; then
        fail "lines of $1 without a time: $(untimed "$1" | grep '^no time: ' | head -n 3)"
    fi
}

part_openwrt() {
    # OpenWrt's /bin/sh is BusyBox's ash; dash's package made it dash here.
    ln -sf busybox /bin/sh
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
    cp /examples/openwrt/etc/button-press.conf "$settings"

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
    mark "the presses: all sent"
    wait_until "the presses' lines in the system log" sh -c "logread | grep -q ' button-case: the presses: all sent\$'"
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

    settings_edits

    # A mood that would be code if the settings were run: logged exactly.
    # shellcheck disable=SC2016 # the mood's $ and ` are its own
    awkward='it'"'"'s "two words"; echo $HOME $(id) `id` \ %s'
    set_setting mood "$awkward"
    mark "the awkward mood begins"
    procd_press wps
    mark "the awkward mood ends"
    one_logged "the awkward mood" " user.notice button-press: Button Pressed: $awkward"
    say "mood=$awkward: logged \"$(last_logged)\""

    openwrt_file_log
}

# The file form: the log on flash (/root), kept under 64 KiB.
openwrt_file_log() {
    log=/root/presses.log
    set_setting log "$log"
    mount -t tmpfs -o size=256k,mode=0755 tmpfs /root
    find /tmp /var | sort >/run/before.txt
    before=$(date +%Y-%m-%dT%H:%M:%S%z)
    procd_press wps
    after=$(date +%Y-%m-%dT%H:%M:%S%z)
    [ "$(lines "$log")" -eq 1 ] || fail "the log file holds $(lines "$log") lines, not 1"
    timed "$log"
    [ "$(untimed "$log")" = "Button Pressed: $awkward" ] || fail "the log file holds: $(cat "$log")"
    time=$(cut -d ' ' -f 1 "$log")
    if ! awk -v time="$time" -v before="$before" -v after="$after" \
        'BEGIN { exit !(before <= time && time <= after) }'; then
        fail "the press between $before and $after was logged at $time"
    fi
    say "the log file's line: $(cat "$log")"
    dd if=/dev/zero of="$log" bs=1k count=32 2>/dev/null
    procd_press wps
    if [ "$(lines "$log")" -ne 1 ] || [ "$(wc -c <"$log.1")" -ne 32768 ]; then
        fail "a log of 32 KiB was not moved to presses.log.1"
    fi
    say "the log file: at 32 KiB moved to presses.log.1; $(wc -c <"$log") bytes since;" \
        "its lock: $(stat -c '%A, uid %u' "$log.lock")"
    # No other user can take the lock: it is not theirs to open, though the
    # log beside it is.
    said=$(su -s /bin/sh -c "exec 9<$log" nobody 2>&1) || fail "the user nobody could not open $log: $said"
    if su -s /bin/sh -c "exec 9<$log.lock" nobody 2>/dev/null; then
        fail "the user nobody could open $log.lock"
    fi
    # Presses at once on a full log: it is moved once, and no line is lost. A
    # press may append to it before it is moved: its line is then in .1.
    awk 'BEGIN { for (i = 1; i <= 2400; i++) printf "old line %04d\n", i }' >"$log"
    cp "$log" /run/old.log
    i=0
    while [ "$i" -lt "$BURST" ]; do
        procd_press wps &
        i=$((i + 1))
    done
    wait
    head -n 2400 "$log.1" | cmp -s - /run/old.log ||
        fail "$BURST presses at once on a full log: presses.log.1 does not begin with the 2400 old lines"
    tail -n +2401 "$log.1" | cat - "$log" >/run/new.log
    timed /run/new.log
    if [ "$(lines /run/new.log)" -ne "$BURST" ] ||
        [ "$(untimed /run/new.log | grep -c -x -F "Button Pressed: $awkward")" -ne "$BURST" ]; then
        fail "$BURST presses at once on a full log left: $(sort /run/new.log | uniq -c)"
    fi
    say "$BURST presses at once on a full log: moved once, the 2400 old lines and" \
        "$BURST new kept ($(($(lines "$log.1") - 2400)) of them in .1)"

    # A lock held by a call that is then killed: the log is not moved while
    # it is held, its line still logged, and is moved once it is killed.
    dd if=/dev/zero of="$log" bs=1k count=32 2>/dev/null
    (
        exec 9>>"$log.lock"
        flock 9
        : >/run/held
        exec sleep 600
    ) &
    holder=$!
    wait_until "the lock held" test -e /run/held
    procd_press wps
    [ "$(wc -c <"$log")" -gt 32768 ] || fail "the log was moved while its lock was held"
    kill -9 "$holder"
    wait "$holder" 2>/dev/null
    procd_press wps
    if [ "$(lines "$log")" -ne 1 ] || [ "$(lines "$log.1")" -ne 1 ]; then
        fail "the log was not moved once the lock's holder was killed"
    fi
    say "a holder of the lock, killed: the log was moved at the next press"
    # A lock file that is not root's: reported, the line still logged.
    dd if=/dev/zero of="$log" bs=1k count=32 2>/dev/null
    chown 65534:65534 "$log.lock"
    procd_press wps
    rm "$log.lock"
    logread | grep -q " user.err button-press: $log.lock is not root's own, so $log was not moved to $log.1\$" ||
        fail "a lock file of another user's was not reported: $(logread | tail -n 3)"
    [ "$(wc -c <"$log")" -gt 32768 ] || fail "the log was moved under another user's lock file"
    find /tmp /var | sort >/run/after.txt
    cmp -s /run/before.txt /run/after.txt ||
        fail "the presses left in /tmp or /var: $(diff /run/before.txt /run/after.txt)"
    say "nothing kept in /tmp or /var; a lock file of another user's: reported"

    # A full flash: the press is reported to the system log.
    umount /root
    mount -t tmpfs -o size=16k tmpfs /root
    dd if=/dev/zero of=/root/filler bs=4k 2>/dev/null
    mark "the full flash begins"
    procd_press wps
    mark "the full flash ends"
    one_logged "the full flash" " user.err button-press: a press of wps was not logged: $log could not be written"
    say "system log: $(logread | sed -n 's/.* button-press: \(a press\)/\1/p')"
}
