# The OpenWrt recipe, installed as its README says, with BusyBox's ash as
# the shell, as OpenWrt's is, and BusyBox's syslogd (in memory, read with
# logread) for OpenWrt's logd; the router's own rc.button/wps must go on
# starting WPS pairing. Each press is made as procd makes it:
# /etc/rc.button/BUTTON run from an empty environment with its streams on
# /dev/null, and every script in /etc/hotplug.d/button/ sourced in a
# subshell, as hotplug-call does, ACTION=pressed then released, BUTTON and
# SEEN set. Each step of part_openwrt says what it checks.
# shellcheck shell=sh

settings=/etc/button-press.conf
# The shell hotplug-call sources the scripts in (OpenWrt's is BusyBox's),
# and those each case of a table is sourced by (each_shell).
hotplug_shell=/bin/sh shells="/bin/sh /usr/bin/dash"

env_of() { echo "PATH=/usr/sbin:/usr/bin:/sbin:/bin ACTION=$1 BUTTON=$2 SEEN=$3"; }
# procd_press BUTTON: a press and its release, as procd handles each.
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
# hotplug_call ACTION BUTTON SEEN: as hotplug-call sources the scripts.
hotplug_call() {
    for script in /etc/hotplug.d/button/*; do
        # shellcheck disable=SC2046
        (env -i $(env_of "$1" "$2" "$3") "$hotplug_shell" -c ". $script" </dev/null >/dev/null 2>&1)
    done
}
# hotplug_press BUTTON: a press and its release, to the scripts alone.
hotplug_press() { hotplug_call pressed "$1" 0 && hotplug_call released "$1" 1; }
logged() { logread | grep -c ' button-press: ' || true; }
# set_setting NAME VALUE: sets the settings file's NAME= line.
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

# between MARK: the recipe's lines in the system log between "MARK begins"
# and "MARK ends", once that is there: syslogd keeps the order sent.
mark() { logger -t button-case "$1"; }
# marked MARK COMMAND...: COMMAND run between MARK's lines.
marked() {
    what=$1
    shift
    mark "$what begins"
    "$@"
    mark "$what ends"
}
between() {
    wait_until "the system log's line \"$1 ends\"" sh -c "logread | grep -qF ' button-case: $1 ends'" >&2
    logread | awk -v begins=" button-case: $1 begins" -v ends=" button-case: $1 ends" '
        substr($0, length($0) - length(ends) + 1) == ends { inside = 0 }
        inside && / button-press: / { print }
        substr($0, length($0) - length(begins) + 1) == begins { inside = 1 }'
}
# recipe_logged MARK END...: fails unless the recipe logged between MARK's
# lines exactly one line for each END, in turn, that ends with it.
recipe_logged() {
    what=$1
    got=$(between "$1")
    shift
    n=0
    for end; do
        n=$((n + 1))
        text=$(printf '%s\n' "$got" | sed -n "${n}p")
        [ "${text%"$end"}" != "$text" ] || fail "$what: the recipe logged [$got]; its line $n does not end [$end]"
    done
    [ "$(printf '%s\n' "$got" | grep -c .)" = "$n" ] || fail "$what: the recipe logged [$got], not $n lines"
}
# elsewhere_logged MARK WHY: WHY at priority err, then the press's line.
elsewhere_logged() {
    recipe_logged "$1" " user.err button-press: $2; this press of wps is logged in the system log instead" \
        " user.notice button-press: Button Pressed: $awkward"
}

# edited EDIT: the shipped settings, button_name=wps set, edited by sed EDIT.
edited() {
    sed -e 's/^button_name=$/&wps/' -e "$1" /examples/openwrt/etc/button-press.conf >"$settings"
}
# each_shell WHAT CASES: the function CASES, the recipe sourced by each shell.
each_shell() {
    for shell in $shells; do
        hotplug_shell=$shell
        say "$1, sourced by $shell ($(readlink -f "$shell"))"
        "$2"
    done
    hotplug_shell=/bin/sh
}

# settings_edits: each edit, a press of wps; exactly the press's line, or
# exactly one line at priority err that says what.
settings_edits() {
    crlf=$(printf '\r')
    tab=$(printf '\t')
    bom=$(printf '\357\273\277')
    each_shell "the settings' edits" settings_edit_cases
    edited ""
}
settings_edit_cases() {
    while IFS='|' read -r name edit expected; do
        edited "$edit"
        marked "$name, $shell" hotplug_press wps
        case $expected in
        "Button Pressed: "*) want=" user.notice button-press: $expected" ;;
        *) want=" user.err button-press: $settings: $expected; a press of wps was not logged" ;;
        esac
        recipe_logged "$name, $shell" "$want"
        say "  $name: ${got#* button-press: }"
    done <<EDITS
Windows line ends|s/\$/$crlf/|Button Pressed: happy
a blank after button_name=wps|s/^button_name=wps\$/& /|Button Pressed: happy
blanks and a tab after mood=happy|s/^mood=happy\$/&  $tab/|Button Pressed: happy
a byte-order mark|1s/^/$bom/|Button Pressed: happy
a byte-order mark, a setting first|/^#/d; /^button_name=/s/^/$bom/|Button Pressed: happy
button_name=WPS|s/^button_name=wps\$/button_name=WPS/|button_name=WPS differs in case alone from wps, the button pressed
button_name=wps # note|s/^button_name=wps\$/& # note/|button_name=wps # note is no button's name, which holds letters, digits and _ alone
button_name="wps"|s/^button_name=wps\$/button_name="wps"/|button_name="wps" is no button's name, which holds letters, digits and _ alone
mood = happy|s/^mood=happy\$/mood = happy/|"mood = happy" has blanks around its =, which NAME=value takes none of
a misspelt key|s/^mood=/moood=/|unknown setting "moood" (button_name, mood and log are known)
an empty mood|s/^mood=.*/mood=/|mood is empty: give the text each press logs
an empty button name|s/^button_name=.*/button_name=/|button_name is empty: name the button whose presses are logged
a log that is no path|s,^log=.*,log=presses.log,|log=presses.log is not an absolute path
a setting twice|s/^mood=happy\$/&\nmood=sad/|mood is set twice
EDITS
}

# burst COMMAND: BURST presses of wps at once, as procd runs each as it
# comes, each after COMMAND.
burst() {
    i=0
    while [ "$i" -lt "$BURST" ]; do
        $1
        procd_press wps &
        i=$((i + 1))
    done
    wait
}

# timed FILE: fails unless each line of FILE begins with a time.
timed() {
    if untimed "$1" | grep -q '^no time: '; then
        fail "lines of $1 without a time: $(untimed "$1" | grep '^no time: ' | head -n 3)"
    fi
}

# proves: openwrt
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
    # As shipped, no button is named, so none that the README warns against.
    grep -qx 'button_name=' "$settings" || fail "the shipped settings name a button: $(grep '^button_name=' "$settings")"
    set_setting button_name wps

    PRESSES=5 BURST=20
    i=0
    while [ "$i" -lt "$PRESSES" ]; do
        pressed
        procd_press wps
        procd_press reset # another button: not this recipe's
        i=$((i + 1))
    done
    burst pressed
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

    # The README's checks on the router: the program; the program for the
    # other byte order, as far as the kernel looks (its header's EI_DATA and
    # e_machine swapped), which ash then reads as a script; the settings' test.
    said=$(button-press happy 2>&1) || fail "button-press happy: $said"
    [ "$said" = "Button Pressed: happy" ] || fail "button-press happy said: $said"
    readme=/examples/openwrt/README.md
    mkdir /run/other
    cp "$(command -v button-press)" /run/other/
    # shellcheck disable=SC2046 # the bytes, as numbers
    set -- $(od -A n -t u1 -j 5 -N 1 /run/other/button-press) $(od -A n -t o1 -j 18 -N 2 /run/other/button-press)
    printf '%b' "\\00$((3 - $1))" | dd of=/run/other/button-press bs=1 seek=5 conv=notrunc 2>/dev/null
    printf '%b' "\\0$3\\0$2" | dd of=/run/other/button-press bs=1 seek=18 conv=notrunc 2>/dev/null
    other=$(PATH=/run/other:$PATH sh -c 'button-press happy' 2>&1) && fail "the other byte order's program ran: $other"
    # shellcheck disable=SC2016 # the README's backquotes
    quoted=$(sed -n 's/.*If it says `\([^`]*\)`.*/\1/p' "$readme" | head -n 1)
    if [ -z "$quoted" ] || [ "${other#*"$quoted"}" = "$other" ]; then
        fail "the other byte order's program: ash said [$other], which the README's [$quoted] is not part of"
    fi
    rm -r /run/other
    block=$(awk '$0 == "## The settings" { inside = 1 } inside && /^```$/ { exit }
        inside && started && !/^logread / { print } inside && /^```sh$/ { started = 1 }' "$readme")
    sh -c "$block"
    wait_until "the line of the README's test" sh -c "[ \$(logread | grep -c ' button-press: ') -gt $all ]"
    if [ "$(logged)" -ne $((all + 1)) ] || [ "$(last_logged)" != "Button Pressed: happy" ]; then
        fail "the README's test [$block] logged: $(logread | tail -n 3)"
    fi
    say "by hand: button-press happy said \"$said\"; the README's test logged \"$(last_logged)\";" \
        "the other byte order's program: $other"

    settings_edits

    # A mood that would be code if the settings were run: logged exactly.
    # shellcheck disable=SC2016 # the mood's $ and ` are its own
    awkward='it'"'"'s "two words"; echo $HOME $(id) `id` \ %s'
    set_setting mood "$awkward"
    marked "the awkward mood" procd_press wps
    recipe_logged "the awkward mood" " user.notice button-press: Button Pressed: $awkward"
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
    burst :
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
    find /tmp /var | sort >/run/after.txt
    cmp -s /run/before.txt /run/after.txt ||
        fail "the presses left in /tmp or /var: $(diff /run/before.txt /run/after.txt)"
    say "nothing kept in /tmp or /var"

    # A full flash: the press goes to the system log.
    umount /root
    mount -t tmpfs -o size=16k,mode=0755 tmpfs /root
    dd if=/dev/zero of=/root/filler bs=4k 2>/dev/null
    marked "the full flash" procd_press wps
    elsewhere_logged "the full flash" "$log could not be written"
    say "a full flash: $(last_logged)"

    planted_logs
}

# planted_logs: another user (nobody) acting in a folder that all can write
# in, as links are followed there (fs.protected_symlinks=0): as root does
# FIRST, the user PLANTS, then root AFTER, each in the folder; the press,
# sourced by either shell, must log WHY at priority err and its line in the
# system log, in time, and leave the victim, the folder and its files as
# they were, and create nothing where a link points. And a folder that is
# not there.
planted_logs() {
    echo 0 >/proc/sys/fs/protected_symlinks
    shared=/run/shared victim=/run/victim
    printf 'not yours\n' >"$victim"
    chmod 0600 "$victim"
    was=$(ls -ln "$victim" && cat "$victim")
    set_setting log "$shared/presses.log"
    full="dd if=/dev/zero of=presses.log bs=1k count=32 2>/dev/null"
    only="and only a regular file of root's own is used"
    each_shell "another user's files in the log's place" planted_cases
    rm -rf "$shared"
}
planted_cases() {
    while IFS='|' read -r name first plants after why; do
        rm -rf "$shared"
        mkdir -m 1777 "$shared"
        sh -c "cd $shared && $first && su -s /bin/sh -c '$plants' nobody && $after" || fail "$name: not set up"
        before=$(ls -lna "$shared")
        # In the background: a press held up (by a FIFO) fails the wait, not the boot.
        marked "$name, $shell" hotplug_call pressed wps 0 &
        elsewhere_logged "$name, $shell" "$why"
        wait
        [ "$(ls -ln "$victim" && cat "$victim")" = "$was" ] || fail "$name: $victim was written: $(cat "$victim")"
        [ ! -e /run/created ] || fail "$name: a link's target was created: $(ls -ln /run/created)"
        [ "$(ls -lna "$shared")" = "$before" ] || fail "$name: the folder changed: $(ls -lna "$shared")"
        say "  $name: $(printf '%s\n' "$got" | sed -n 's/.* user.err button-press: //p')"
    done <<PLANTED
the folder open to all|:|ln -s $victim presses.log|:|log=$shared/presses.log: its folder is not root's own, or others can write in it
the folder of another user|:|ln -s $victim presses.log|chown 65534 . && chmod 0755 .|log=$shared/presses.log: its folder is not root's own, or others can write in it
the log a link|:|ln -s $victim presses.log|chmod 0755 .|$shared/presses.log is a symbolic link, $only
the log a FIFO|:|mkfifo presses.log|chmod 0755 .|$shared/presses.log is not a regular file, $only
the log of another user|:|echo old >presses.log|chmod 0755 .|$shared/presses.log is another user's file, $only
the lock a link to nothing|$full|ln -s /run/created presses.log.lock|chmod 0755 .|$shared/presses.log.lock is a symbolic link, $only
the lock a FIFO|$full|mkfifo presses.log.lock|chmod 0755 .|$shared/presses.log.lock is not a regular file, $only
the lock of another user|$full|: >presses.log.lock|chmod 0755 .|$shared/presses.log.lock is another user's file, $only
the .1 a link|$full|ln -s $victim presses.log.1|chmod 0755 .|$shared/presses.log.1 is a symbolic link, $only
no folder|:|:|rmdir $shared|log=$shared/presses.log: its folder cannot be entered
PLANTED
}
