# shellcheck shell=bash
# The boot, for tests/kernel/boot-case, which sources this.

# boot SECONDS KERNEL INITRAMFS APPEND CONSOLE REPORT LOG QEMU...: the
# command QEMU... boots KERNEL with INITRAMFS and the command line APPEND,
# for at most SECONDS; its console goes to CONSOLE, a recipe case's own port
# (where no kernel message can land inside a line) to REPORT, where given,
# and qemu's own output to LOG. Returns qemu's status.
boot() {
    local limit=$1 kernel=$2 initramfs=$3 append=$4 console=$5 report=$6 log=$7 case_port=() status=0
    shift 7
    rm -f "$console" "$report"
    [[ -z $report ]] || case_port=(-chardev "file,id=report,path=$report"
        -device virtio-serial-pci -device "virtserialport,chardev=report,name=button-case")
    timeout --kill-after=10 "$limit" "$@" -chardev "file,id=console,path=$console" -serial chardev:console \
        "${case_port[@]}" -no-reboot -kernel "$kernel" -initrd "$initramfs" -append "$append" \
        </dev/null >"$log" 2>&1 || status=$?
    [[ ! -e $console ]] || sed -i 's/\r$//' "$console"
    return "$status"
}
