# shellcheck shell=bash
# The board's device tree, for tests/kernel/boot-case, which sources this.

# board_tree WORK KEYCODE_FROM KEY_NODE BUTTON_NODE LINE QEMU...: the tree
# that the command QEMU... makes, in WORK, edited as boot-case's --keycode-from
# and --button-node say; prints its path, or nothing where qemu's own serves.
board_tree() {
    local work=$1 keycode_from=$2 key_node=$3 button_node=$4 button_line=$5 i keycode names=() line said
    shift 5
    [[ -n $keycode_from || -n $button_node ]] || return 0
    local machine=("$@")
    for i in "${!machine[@]}"; do
        [[ ${machine[i]} == -M ]] && machine[i + 1]+=",dumpdtb=$work/board.dtb"
    done
    said=$("${machine[@]}" 2>&1) || fail "qemu could not write the board's device tree: $said"
    if [[ -n $keycode_from ]]; then
        [[ -n $key_node ]] || fail "--keycode-from needs --key-node"
        keycode=$(sed -n 's/^dtoverlay=gpio-key,.*keycode=\([0-9]*\).*/\1/p' "$keycode_from")
        [[ -n $keycode ]] || fail "$keycode_from has no dtoverlay=gpio-key line with a keycode="
        fdtput -t u "$work/board.dtb" "$key_node" linux,code "$keycode"
        echo "the board's gpio-keys key: code $keycode, as ${keycode_from##*/} sets it" >&2
    fi
    if [[ -n $button_node ]]; then
        for ((line = 0; line <= button_line; line++)); do
            names+=("GPIO$((17 - button_line + line))")
        done
        fdtput -t s "$work/board.dtb" "$button_node" gpio-line-names "${names[@]}"
        echo "the board's GPIO lines: ${names[*]}; line $button_line, the button's, is GPIO17" >&2
    fi
    echo "$work/board.dtb"
}
