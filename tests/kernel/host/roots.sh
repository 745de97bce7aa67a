# shellcheck shell=bash
# The guest's initramfs, for tests/kernel/boot-case, which sources this: the
# suite's root, or a recipe's, in steps; then packed.

# debs_of INFO: the packages that fetch-guest listed in INFO, a path a line.
debs_of() { sed -n 's/^deb=//p' "$1"; }

# unpack ROOT DEB...: each DEB's files in ROOT, as dpkg unpacks them on a
# system with merged /usr, as Debian 12 and 13 install (/bin, /sbin and
# /lib links into /usr).
unpack() {
    local root=$1 folder deb
    shift
    mkdir -p "$root/usr/bin" "$root/usr/sbin" "$root/usr/lib"
    for folder in bin sbin lib; do [[ -e $root/$folder ]] || ln -s "usr/$folder" "$root/$folder"; done
    for deb in "$@"; do
        dpkg-deb --fsys-tarfile "$deb" | tar --extract --keep-directory-symlink --directory "$root"
    done
}

# with_libraries ROOT SYSROOT BINARY...: the interpreter and every library
# that each ELF BINARY needs, found in ROOT's /usr/lib (/lib links to it) as
# the loader would find them; where one is not, copied there from SYSROOT's
# /lib, with what it needs in turn, or, with no SYSROOT, a failure that
# names it.
with_libraries() {
    local root=$1 sysroot=$2 pending binary headers interpreter needed library
    shift 2
    pending=("$@")
    while ((${#pending[@]})); do
        binary=$(readlink -f "${pending[0]}")
        pending=("${pending[@]:1}")
        [[ $(head -c 4 "$binary" | tr -d '\0') == $'\x7fELF' ]] || continue # a script
        headers=$(readelf --program-headers --dynamic --wide "$binary")
        interpreter=$(sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p' <<<"$headers")
        needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$headers")
        for library in ${interpreter:+"$(basename "$interpreter")"} $needed; do
            [[ -z $(find -L "$root/usr/lib" -maxdepth 3 -name "$library" -print -quit) ]] || continue
            [[ -n $sysroot ]] || fail "$(basename "$binary") needs $library, which no package brought"
            [[ -e $sysroot/lib/$library ]] ||
                fail "$library, needed by $(basename "$binary"), is not in $sysroot/lib"
            cp -L "$sysroot/lib/$library" "$root/usr/lib/$library"
            pending+=("$root/usr/lib/$library")
        done
        if [[ -n $interpreter && ! -e $root$interpreter ]]; then
            [[ -n $sysroot ]] || fail "$(basename "$binary") needs $interpreter, which no package brought"
            mkdir -p "$root$(dirname "$interpreter")"
            ln -sf "/lib/$(basename "$interpreter")" "$root$interpreter"
        fi
    done
}

# --- The suite's initramfs: /init, /button-press-tests, each program as
# /program/NAME/button-press, the callers in /callers, and the packages
# (strace, Python) unpacked as dpkg would, with what the dynamic binaries need
# of the target's C library. The kernel hands its command line's NAME=value
# words to init as its environment, and init hands them to the suite.

# suite_root ROOT INFO INIT SUITE CALLERS SYSROOT STRIP EMULATOR NAME=FILE...:
# the root, with each program FILE as NAME; prints the kernel's words for it.
suite_root() {
    local root=$1 info=$2 init=$3 suite=$4 callers=$5 sysroot=$6 strip=$7 emulator=$8
    local multiarch entry name names="" python interpreter debs
    shift 8
    multiarch=$(basename "$sysroot")
    debs=$(debs_of "$info")
    mapfile -t debs <<<"$debs"
    unpack "$root" "${debs[@]}"
    rm -rf "$root/usr/share/doc" "$root/usr/share/man"
    mkdir -p "$root/program"
    cp "$init" "$root/init"
    [[ -x $root/usr/bin/strace ]] || fail "$info names no strace package"
    if [[ ! -e $root/usr/bin/python3 ]]; then
        python=$(find "$root/usr/bin" -name 'python3.*' -printf '%f\n' | head -n 1)
        ln -s "$python" "$root/usr/bin/python3"
    fi
    [[ -x $root/usr/bin/python3 ]] || fail "$info names no Python"
    cp -R "$callers" "$root/callers"
    "$strip" -o "$root/button-press-tests" "$suite"
    for entry in "$@"; do
        name=${entry%%=*}
        mkdir -p "$root/program/$name"
        "$strip" -o "$root/program/$name/button-press" "${entry#*=}"
        names+=${names:+,}$name
    done
    with_libraries "$root" "$sysroot" "$root/button-press-tests" "$root/usr/bin/strace" "$root/usr/bin/python3" \
        "$root"/program/*/button-press
    # Debian compiles Python's modules when it installs them: here qemu-user
    # runs the guest's Python to compile those the callers import, which the
    # emulated machine took minutes to. Its loader and home are named, so
    # that it reads and writes nothing of this machine's own.
    python=$(readlink -f "$root/usr/bin/python3")
    interpreter=$(readelf --program-headers "$python" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
    env -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX PYTHONHOME="$root/usr" \
        "$emulator" "$root$interpreter" \
            --library-path "$root/usr/lib:$root/usr/lib/$multiarch" "$python" \
            -c 'import asyncio, asyncio.subprocess, subprocess' ||
        fail "the guest's Python cannot import asyncio under $emulator"
    [[ -n $(find "$root/usr/lib" -path '*/asyncio/__pycache__/*.pyc' -print -quit) ]] ||
        fail "the guest's Python compiled none of its modules"
    echo "rdinit=/init GTEST_COLOR=no BUTTON_PRESS_PROGRAMS=$names BUTTON_PRESS_NATIVE=1" \
        "BUTTON_PRESS_CALLERS=/callers PATH=/usr/bin LD_LIBRARY_PATH=/lib:/lib/$multiarch"
}

# --- A recipe's root, in steps: Debian's packages as dpkg unpacks them, the
# modules, the accounts and the init (recipe_root); the program
# (with_program); the documentation a small image leaves out (small_image);
# with --debs, dpkg's database and the packages for the parts to install
# (with_debs); the examples and the case (with_case); and a check that
# every program has its libraries (with_libraries).

# recipe_root ROOT INFO INIT: the guest's packages, modules and accounts,
# and its init: script (the case is /init) or systemd (the case is a unit);
# prints the kernel's words for it.
recipe_root() {
    local root=$1 info=$2 init=$3 debs unit
    debs=$(debs_of "$info")
    mapfile -t debs <<<"$debs"
    mkdir -p "$root"/{dev,proc,sys,tmp,run,root,etc,var/log,usr/lib/modules}
    unpack "$root" "${debs[@]}"
    cp "$(sed -n 's/^modules=//p' "$info")"/*.ko "$root/lib/modules/" 2>/dev/null || true # built in, where none
    # Its shell: BusyBox's, where no package brought one.
    [[ -e $root/usr/bin/sh ]] || ln -s busybox "$root/usr/bin/sh"
    if [[ -f $root/usr/share/base-passwd/passwd.master ]]; then
        cp "$root/usr/share/base-passwd/passwd.master" "$root/etc/passwd"
        cp "$root/usr/share/base-passwd/group.master" "$root/etc/group"
    else
        printf '%s\n' "root:x:0:0:root:/root:/bin/sh" "nobody:x:65534:65534:nobody:/nonexistent:/bin/false" \
            >"$root/etc/passwd"
        printf '%s\n' "root:x:0:" "nogroup:x:65534:" >"$root/etc/group"
    fi
    # The line program maps the button's controller, which its driver holds.
    case $init in
    script)
        echo "rdinit=/button/run iomem=relaxed"
        ;;
    systemd)
        # As systemd boots a system it takes for installed: an empty
        # machine-id (made at boot), and nothing that a trimmed root lacks
        # the tools for (ldconfig, kmod's modules-load list, gettys that wait
        # for udev).
        [[ -x $root/usr/lib/systemd/systemd ]] || fail "--init systemd, but no package brought systemd"
        : >"$root/etc/machine-id"
        rm -f "$root/etc/modules-load.d/modules.conf"
        for unit in ldconfig.service getty.target getty-static.service; do
            ln -sf /dev/null "$root/etc/systemd/system/$unit"
        done
        # The case, once the system is up; its lines on the console, plain,
        # until it has its own port.
        cat >"$root/etc/systemd/system/button-case.service" <<'UNIT'
[Unit]
Description=The button case
After=multi-user.target
FailureAction=poweroff-force
SuccessAction=poweroff-force

[Service]
Type=oneshot
ExecStart=/button/run
Environment=SYSTEMD_COLORS=0 SYSTEMD_URLIFY=0 SYSTEMD_PAGER=
StandardOutput=tty
StandardError=tty
TTYPath=/dev/console

[Install]
WantedBy=multi-user.target
UNIT
        mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
        ln -s ../button-case.service "$root/etc/systemd/system/multi-user.target.wants/"
        echo "rdinit=/usr/lib/systemd/systemd iomem=relaxed"
        ;;
    *) fail "--init is script or systemd, not $init" ;;
    esac
}

# with_program ROOT PROGRAM FOLDER: the program: a Debian package, unpacked
# as the guest's others are; a tarball, whose button-press goes in FOLDER;
# or none. The environment's BUTTON_PRESS_PROGRAM, where set, in its place.
with_program() {
    local root=$1 given=$2 program="$1$3/button-press"
    case $given in
    none) return ;;
    *.deb) unpack "$root" "$given" ;;
    *.tar.gz)
        mkdir -p "$(dirname "$program")"
        tar --extract --gzip --to-stdout --wildcards '*/button-press' --file "$given" >"$program"
        chmod 0755 "$program"
        ;;
    *) fail "--program is a .deb, a .tar.gz or none, not $given" ;;
    esac
    if [[ -n ${BUTTON_PRESS_PROGRAM:-} ]]; then
        cp "$BUTTON_PRESS_PROGRAM" "$program"
        echo "the program: $BUTTON_PRESS_PROGRAM, in place of the package's"
    fi
}

# small_image ROOT: the root as a small image's dpkg unpacks packages, with
# the exclusions it is given here, for the guest's own dpkg too: no
# documentation but each package's copyright, no manual pages, no
# translations. The recipes must work without them.
small_image() {
    local root=$1
    mkdir -p "$root/etc/dpkg/dpkg.cfg.d" "$root/usr/share/doc" "$root/usr/share/man" "$root/usr/share/locale"
    printf '%s\n' 'path-exclude=/usr/share/doc/*' 'path-include=/usr/share/doc/*/copyright' \
        'path-exclude=/usr/share/man/*' 'path-exclude=/usr/share/locale/*' >"$root/etc/dpkg/dpkg.cfg.d/excludes"
    find "$root/usr/share/man" "$root/usr/share/locale" -mindepth 1 -delete
    find "$root/usr/share/doc" -mindepth 1 ! -type d ! -path "$root/usr/share/doc/*/copyright" -delete
    find "$root/usr/share/doc" -mindepth 1 -type d -empty -delete
}

# with_debs ROOT SCRATCH INFO DEB...: dpkg's status and file lists for the
# packages of INFO, as dpkg would have written them installing them (what
# the small image left out listed too: dpkg passes over a listed file that
# is not there); each DEB in /button/debs, the first as BUTTON_PRESS_PROGRAM
# makes it, and in /button/debs/next its upgrade, its version after, its
# default settings changed.
with_debs() {
    local root=$1 scratch=$2 info=$3 deb listing name multi_arch first version
    shift 3
    mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers,alternatives} "$root/button/debs"
    : >"$root/var/lib/dpkg/available"
    : >"$root/var/lib/dpkg/status"
    while read -r deb; do
        {
            dpkg-deb --field "$deb"
            echo "Status: install ok installed"
            echo
        } >>"$root/var/lib/dpkg/status"
        name=$(dpkg-deb --field "$deb" Package)
        multi_arch=$(dpkg-deb --field "$deb" Multi-Arch)
        [[ $multi_arch != same ]] || name+=":$(dpkg-deb --field "$deb" Architecture)"
        listing=$(dpkg-deb --fsys-tarfile "$deb" | tar --list)
        sed 's|^\./$|/.|; s|^\.||; s|/$||' <<<"$listing" >"$root/var/lib/dpkg/info/$name.list"
    done < <(debs_of "$info")
    cp "$@" "$root/button/debs/"
    first="$root/button/debs/$(basename "$1")"
    version=$(dpkg-deb --field "$first" Version)
    [[ -z ${BUTTON_PRESS_PROGRAM:-} ]] || repack "$first" "$root/button/debs" "$version" program_under_test "$scratch"
    repack "$first" "$root/button/debs/next" "$version+next" changed_default "$scratch"
}

# repack DEB DIR VERSION EDIT SCRATCH: DEB anew in DIR, as VERSION, once the
# function EDIT has changed its tree, unpacked in SCRATCH and given as its
# argument.
repack() {
    local unpacked=$5/repacked
    rm -rf "$unpacked"
    dpkg-deb --raw-extract "$1" "$unpacked"
    sed -i "s/^Version: .*/Version: $3/" "$unpacked/DEBIAN/control"
    "$4" "$unpacked"
    (cd "$unpacked" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z |
        xargs -0 md5sum) >"$unpacked/DEBIAN/md5sums"
    mkdir -p "$2"
    dpkg-deb --root-owner-group -Zgzip -z1 --build "$unpacked" "$2/" >/dev/null
    rm -rf "$unpacked"
}
# changed_default TREE: the package's default settings with one line more.
changed_default() { echo "# A default changed by an upgrade." >>"$1/etc/button-press/gpiomon.conf"; }
# program_under_test TREE: BUTTON_PRESS_PROGRAM in place of the package's.
program_under_test() { cp "$BUTTON_PRESS_PROGRAM" "$1/usr/bin/button-press"; }

# with_case ROOT CASE EXAMPLES TARBALL LINE ENV: the case's files (CASE, this
# tree's tests/kernel/button/) in /button, the guest's side of it as
# /guest.sh, the recipes in /examples, the tarball as /button/program.tar.gz
# and the line program as /button/line (each where given), and ENV, what the
# case is told, as /case.env.
with_case() {
    local root=$1
    mkdir -p "$root/button"
    cp -R "$2/." "$root/button/"
    cp "$2/guest.sh" "$root/guest.sh"
    cp -R "$3" "$root/examples"
    [[ -z $4 ]] || cp "$4" "$root/button/program.tar.gz"
    [[ -z $5 ]] || cp "$5" "$root/button/line"
    printf '%s\n' "$6" >"$root/case.env"
}

# pack_initramfs ROOT FILE: ROOT as the initramfs the kernel is booted with.
pack_initramfs() {
    (cd "$1" && find . -print0 | LC_ALL=C sort -z |
        cpio --null --create --format=newc --owner=0:0 --quiet) | gzip -1 >"$2"
}
