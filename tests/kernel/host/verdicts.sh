# shellcheck shell=bash disable=SC2034,SC2154 # the guest driver's variables, across its parts
# What the console says of the case, for tests/kernel/guest, which sources
# this: the kernel booted, then each program's suite, or each part of a
# recipe.

# booted: the console shown, and a recipe case's report, and qemu ended as it
# should, with the banner of the kernel asked for; sets kernel, which names it.
booted() {
    cat "$console" "$report" 2>/dev/null || true
    echo
    if ((status == 124 || status == 137)); then
        waited=$(grep -so 'button-case: waiting for .*' "$report" | tail -n 1)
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

# recipe_verdict: the case finished, every part asked for ran, and each
# part's log holds exactly one expected line a press.
recipe_verdict() {
    local line part parts=() logged made expected ended="" i took
    local -A presses=() bounced=() began=()
    booted
    if [[ ${option[init]} == systemd ]]; then
        banner=$(grep -o 'Welcome to [^!]*!' "$console" | head -n 1) ||
            fail "the console shows no banner of systemd"
        echo "systemd: $banner"
    fi
    # The parts, as the report names them, each with the presses the guest
    # made in it, how many bounced, and the guest's clock when it began.
    while IFS= read -r line; do
        case $line in
        "button-case: FAIL"*) fail "the case failed: $line" ;;
        "button-case: part "*" at "*)
            part=${line#button-case: part } began[${part%% *}]=${line##* }
            part=${part%% *}
            parts+=("$part") presses[$part]=0 bounced[$part]=0
            ;;
        "button-case: pressed"*)
            presses[$part]=$((presses[$part] + 1))
            [[ $line != *bounced ]] || bounced[$part]=$((bounced[$part] + 1))
            ;;
        "button-case: finished at "*) ended=${line##* } ;;
        esac
    done <"$report"
    [[ -n $ended ]] || fail "the case did not finish"
    [[ ${parts[*]} == "${option[parts]}" ]] || fail "the guest ran the parts ${parts[*]}, not ${option[parts]}"
    began[finished]=$ended
    parts+=(finished)
    # Each part's log: exactly one line of the expected text a press.
    for ((i = 0; i + 1 < ${#parts[@]}; i++)); do
        part=${parts[i]}
        took="in $((${began[${parts[i + 1]}]} - ${began[$part]})) s of the guest's clock"
        logged=$(sed -n "/^button-case: log of $part begins\$/,/^button-case: log of $part ends\$/p" "$report")
        made=${presses[$part]}
        if [[ -z $logged ]]; then
            ((made == 0)) || fail "part $part made $made presses, but printed no log"
            echo "part $part: no presses; $took"
            continue
        fi
        logged=$(sed '1d; $d' <<<"$logged")
        expected=$(for ((n = 0; n < made; n++)); do echo "${option[expect]}"; done)
        [[ $logged == "$expected" ]] ||
            fail "part $part: $made presses, but its log holds $(grep -c . <<<"$logged") lines:"$'\n'"$logged"
        echo "part $part: $made presses made by the guest, ${bounced[$part]} of them bounced; $made lines logged," \
            "each \"${option[expect]}\"; $took"
    done
    echo "$kernel"
    echo "guest packages: ${packages[*]}"
    echo "in $elapsed s"
}
