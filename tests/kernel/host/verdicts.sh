# shellcheck shell=bash
# The case's result, from its console and report, for tests/kernel/boot-case.

# booted CONSOLE REPORT LOG STATUS SECONDS LIMIT INFO: the console and
# report shown; qemu ended well (STATUS, after SECONDS, its output in LOG)
# within LIMIT, and the console shows the banner of INFO's kernel.
booted() {
    local console=$1 report=$2 status=$4 release waited
    release=$(info_field release "$7")
    cat "$console" "$report" 2>/dev/null || true
    echo
    if ((status == 124 || status == 137)); then
        waited=$(grep -so 'button-case: waiting for .*' "$report" | tail -n 1)
        fail "the guest did not power off within $6 s${waited:+; its last wait: ${waited#button-case: }}"
    elif ((status != 0)); then
        fail "qemu ended with status $status after $5 s: $(cat "$3")"
    fi
    grep -Fq "Linux version $release " "$console" ||
        fail "the console shows no banner of the Debian kernel $release"
}
# kernel_of INFO CONSOLE: the release and kernel booted.
kernel_of() {
    echo "Debian $(info_field debian "$1"), kernel $(info_field release "$1"):" \
        "$(grep -o 'Linux version [^ ]* ([^)]*)' "$2" | head -n 1)"
}

# suite_verdict CONSOLE NAME...: the suite of each program NAME ran cases,
# and none failed or was skipped.
suite_verdict() {
    local console=$1 name run passed results=""
    shift
    for name in "$@"; do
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
    echo "${results%; }"
}

# recipe_verdict CONSOLE REPORT INIT PARTS EXPECT: the case finished, the
# guest ran every part of PARTS, and each part's log holds exactly one line
# EXPECT a press; with INIT systemd, the console shows systemd's banner.
recipe_verdict() {
    local console=$1 report=$2 wanted=$4 expect=$5 line part parts=() logged made expected ended="" i n took
    local -A presses=() bounced=() began=()
    if [[ $3 == systemd ]]; then
        line=$(grep -o 'Welcome to [^!]*!' "$console" | head -n 1) || fail "the console shows no banner of systemd"
        echo "systemd: $line"
    fi
    # Each part's presses, how many bounced, and the guest's clock at its start.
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
    [[ ${parts[*]} == "$wanted" ]] || fail "the guest ran the parts ${parts[*]}, not $wanted"
    began[finished]=$ended
    parts+=(finished)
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
        expected=$(for ((n = 0; n < made; n++)); do echo "$expect"; done)
        [[ $logged == "$expected" ]] ||
            fail "part $part: $made presses, but its log holds $(grep -c . <<<"$logged") lines:"$'\n'"$logged"
        echo "part $part: $made presses made by the guest, ${bounced[$part]} of them bounced; $made lines logged," \
            "each \"$expect\"; $took"
    done
}
