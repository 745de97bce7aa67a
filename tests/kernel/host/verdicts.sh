# shellcheck shell=bash disable=SC2034,SC2154 # the guest driver's variables, across its parts
# What the console says of the case, for tests/kernel/guest, which sources
# this: the kernel booted, then each program's suite, or each part of a
# recipe.

# booted: the console shown, and qemu ended as it should, with the banner of
# the kernel asked for; sets kernel, which names it.
booted() {
    cat "$console"
    echo
    if ((status == 124 || status == 137)); then
        waited=$(grep -o 'button-case: waiting for .*' "$console" | tail -n 1)
        fail "the guest did not power off within ${option[timeout]} s${waited:+; its last wait: ${waited#button-case: }}"
    elif ((status != 0)); then
        fail "qemu ended with status $status after $elapsed s: $(cat "$work/qemu.log")"
    fi
    grep -Fq "Linux version $release " "$console" ||
        fail "the console shows no banner of the Debian kernel $release"
    kernel="Debian $(sed -n 's/^debian=//p' "$info"), kernel $release: $(grep -o 'Linux version [^ ]* ([^)]*)' "$console" | head -n 1)"
}

# suite_verdict: each program's suite ran cases, and none failed or was skipped.
suite_verdict() {
    booted
    results=""
    for entry in "${under_test[@]}"; do
        name=${entry%%=*}
        run=$(sed -n "/^button-press-init: starting the suite of $name at /,/^button-press-init: suite of $name /p" \
            "$console")
        grep -q "^button-press-init: suite of $name exit status 0 " <<<"$run" ||
            fail "the suite of $name did not pass (see the console above)"
        passed=$(grep -Eo '^\[  PASSED  \] [1-9][0-9]* tests?\.' <<<"$run") ||
            fail "the suite of $name ran no test"
        ! grep -q '^\[  SKIPPED \]' <<<"$run" ||
            fail "the suite of $name skipped cases: $(grep '^\[  SKIPPED \]' <<<"$run" | sort -u | tr '\n' ' ')"
        results+="$name: ${passed#\[  PASSED  \] }, $(sed -n "s/^button-press-init: suite of $name exit status 0 at \(.*\)$/until \1/p" <<<"$run"); "
    done
    echo "$kernel"
    echo "${results}in $elapsed s under qemu in all"
}

# took PART: its seconds, until the next part began or the guest ended.
took() {
    local i next=$ended
    for i in "${!parts[@]}"; do
        [[ ${parts[i]} == "$1" ]] || continue
        if ((i + 1 < ${#parts[@]})); then
            next=${began[${parts[i + 1]}]}
        fi
        echo $((next - began[$1]))
    done
}
# recipe_verdict: the case finished, every part asked for ran, and each
# part's log holds exactly one expected line a press.
recipe_verdict() {
    booted
    if [[ ${option[init]} == systemd ]]; then
        banner=$(grep -o 'Welcome to [^!]*!' "$console" | head -n 1) ||
            fail "the console shows no banner of systemd"
        echo "systemd: $banner"
    fi
    if grep -q 'button-case: FAIL' "$console"; then
        fail "the case failed: $(grep 'button-case: FAIL' "$console")"
    fi
    grep -q 'button-case: finished$' "$console" || fail "the case did not finish"
    [[ ${parts[*]} == "${option[parts]}" ]] || fail "the guest ran the parts ${parts[*]}, not ${option[parts]}"
    ended=$((started + elapsed))
    # Each part's log: exactly one line of the expected text a press.
    for part in "${parts[@]}"; do
        logged=$(sed -n "/button-case: log of $part begins\$/,/button-case: log of $part ends\$/p" "$console")
        made=${presses[$part]}
        if [[ -z $logged ]]; then
            ((made == 0)) || fail "part $part made $made presses, but printed no log"
            echo "part $part: no presses; in $(took "$part") s"
            continue
        fi
        logged=$(sed '1d; $d' <<<"$logged")
        expected=$(for ((i = 0; i < made; i++)); do echo "${option[expect]}"; done)
        [[ $logged == "$expected" ]] ||
            fail "part $part: $made presses, but its log holds $(grep -c . <<<"$logged") lines:"$'\n'"$logged"
        by="by the host, ${bounced[$part]} of them bounced"
        [[ -n ${option[button]} ]] || by="by the guest"
        echo "part $part: $made presses made $by; $made lines logged, each \"${option[expect]}\"; in $(took "$part") s"
    done
    echo "$kernel"
    echo "guest packages: ${packages[*]}"
    echo "in $elapsed s"
}
