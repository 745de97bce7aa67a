# shellcheck shell=bash
# Sourced first by each of the project's bash scripts that run on the build
# machine, as coreutils' tests source their init.sh: every failure ends the
# script and names the step that failed, and fail says why in one line.
# Scripts that run in a guest or on a router keep their own: no copy of the
# tree is there.
set -Eeuo pipefail
trap 'echo "$0: \"$BASH_COMMAND\" failed (status $?, line $LINENO)" >&2' ERR

# usage: says the header's "# usage:" lines, and their continuations, on
# standard error, and exits 2.
usage() {
    sed -n '/^# usage: /,/^# [^ ]/{/^# \(usage: \|  \)/s/^# //p}' "$0" >&2
    exit 2
}
# fail MESSAGE...: ends the script with status 1, saying MESSAGE on standard
# error after the script's name, or after fail_as where the script sets it
# (a test sets FAIL, its verdict).
fail() {
    echo "${fail_as:-${0##*/}}: $*" >&2
    exit 1
}
