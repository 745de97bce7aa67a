# shellcheck shell=bash disable=SC2034,SC2154 # the guest driver's variables, across its parts
# The board's device tree, for tests/kernel/guest, which sources this:
# qemu's own, changed where the case needs it, its key or its lines' names.

# board_tree: sets qemu (its command), machine_options, and dtb (qemu's
# options for the tree, none where qemu's own serves).
board_tree() {
    local machine i keycode names=() line
    read -r -a qemu <<<"${option[qemu]}"
    # A recipe's guest runs on qemu's virtual clock, on one CPU: its time
    # is the count of its instructions, its idle time skipped, and so the
    # same however loaded the host; a bounce on its button lasts as long,
    # in its time, as the guest makes it.
    local cpus=(-smp 1 -icount "shift=0,sleep=off")
    [[ ${option[kind]} == recipe ]] || cpus=(-smp "${option[smp]}")
    machine_options=(-m "${option[memory]}" -nodefaults -display none "${cpus[@]}")
    dtb=()
    [[ -n ${option[keycode-from]} || -n ${option[button-node]} ]] || return 0
    machine=("${qemu[@]}")
    for i in "${!machine[@]}"; do
        [[ ${machine[i]} == -M ]] && machine[i + 1]+=",dumpdtb=$work/board.dtb"
    done
    said=$("${machine[@]}" "${machine_options[@]}" 2>&1) ||
        fail "qemu could not write the board's device tree: $said"
    dtb=(-dtb "$work/board.dtb")
    if [[ -n ${option[keycode-from]} ]]; then
        [[ -n ${option[key-node]} ]] || fail "--keycode-from needs --key-node"
        keycode=$(sed -n 's/^dtoverlay=gpio-key,.*keycode=\([0-9]*\).*/\1/p' "${option[keycode-from]}")
        [[ -n $keycode ]] || fail "${option[keycode-from]} has no dtoverlay=gpio-key line with a keycode="
        fdtput -t u "$work/board.dtb" "${option[key-node]}" linux,code "$keycode"
        echo "the board's gpio-keys key: code $keycode, as ${option[keycode-from]##*/} sets it"
    fi
    if [[ -n ${option[button-node]} ]]; then
        # Its lines up to the button's, named as a Raspberry Pi's header
        # names them, so that the button's is GPIO17.
        for ((line = 0; line <= button_line; line++)); do
            names+=("GPIO$((17 - button_line + line))")
        done
        fdtput -t s "$work/board.dtb" "${option[button-node]}" gpio-line-names "${names[@]}"
        echo "the board's GPIO lines: ${names[*]}; line $button_line, the button's, is GPIO17"
    fi
}
