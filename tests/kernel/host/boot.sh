# shellcheck shell=bash disable=SC2034,SC2154 # the guest driver's variables, across its parts
# The boot, for tests/kernel/guest, which sources this: qemu started on the
# board until the guest powers off or its time is up, its console, and a
# recipe case's own port, written to files.

# boot: sets console and report (the files), status (qemu's) and elapsed.
boot() {
    console="$work/console.log" report="$work/report.log"
    rm -f "$console" "$report"
    local case_port=()
    # What a recipe case says goes to a port of its own, where no kernel
    # message can land inside a line.
    [[ ${option[kind]} != recipe ]] || case_port=(-chardev "file,id=report,path=$report"
        -device virtio-serial-pci -device "virtserialport,chardev=report,name=button-case")
    local started=$SECONDS
    status=0
    timeout --kill-after=10 "${option[timeout]}" "${qemu[@]}" "${machine_options[@]}" "${dtb[@]}" \
        -chardev "file,id=console,path=$console" -serial chardev:console "${case_port[@]}" \
        -no-reboot -kernel "$image" -initrd "$initramfs" \
        -append "console=${option[console]} panic=-1 rdinit=$init${kernel_words:+ $kernel_words}" \
        </dev/null >"$work/qemu.log" 2>&1 || status=$?
    elapsed=$((SECONDS - started))
    [[ ! -e $console ]] || sed -i 's/\r$//' "$console"
}
