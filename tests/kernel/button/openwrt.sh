#!/bin/busybox sh
# The OpenWrt recipe, with BusyBox's ash as the shell, as OpenWrt's is, and
# BusyBox's syslogd (in memory, read with logread) for OpenWrt's logd. The
# router has its own rc.button/wps, which must go on starting WPS pairing.
# The recipe is installed as the README says, with the script that tells
# buttons' names. Each press is made as procd makes it: /etc/rc.button/wps
# run from an empty environment with its streams on /dev/null, and every
# script in /etc/hotplug.d/button/ sourced in a subshell, as hotplug-call
# does, ACTION=pressed then released, BUTTON and SEEN set. $PRESSES presses
# one at a time, presses of another button, then a burst of $BURST at once.
# Each press of the wps button must log one line, the router's pairing must
# start once a press, and the log file, where one is set, must stay bounded
# and report a press it cannot log.
# shellcheck source=tests/kernel/button/guest.sh
. /guest.sh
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

i=0
while [ "$i" -lt "$PRESSES" ]; do
    procd_press wps
    procd_press reset # another button: not this recipe's
    i=$((i + 1))
done
# A burst: the presses at once, as procd runs each as it comes.
i=0
while [ "$i" -lt "$BURST" ]; do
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

# The file form: the log on flash (/root), kept under 64 KiB.
sed -i 's|^log=$|log=/root/presses.log|' /etc/hotplug.d/button/50-button-press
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
# A full flash: the press is reported to the system log.
umount /root
mount -t tmpfs -o size=16k tmpfs /root
dd if=/dev/zero of=/root/filler bs=4k 2>/dev/null
procd_press wps
sleep 1
logread | grep -q 'button-press: a press of wps was not logged: button-press: write error: No space left on device$' ||
    fail "the lost press did not reach the system log: $(logread | tail -n 5)"
say "system log: $(logread | sed -n 's/.* button-press: \(a press\)/\1/p')"

show_log /tmp/presses.txt
say finished
finish
