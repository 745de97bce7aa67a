# shellcheck shell=bash
# The guest's initramfs, for tests/kernel/boot-case, which sources this: the
# suite's root, or a recipe's, in steps; then packed.

# info_field NAME INFO: the NAME= lines of INFO, which fetch-guest wrote.
info_field() { sed -n "s/^$1=//p" "$2"; }
# debs_of INFO: the packages of INFO, a path a line.
debs_of() { info_field deb "$1"; }
# interpreter_of ELF: the interpreter ELF requests, if any.
interpreter_of() { readelf --program-headers "$1" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p'; }

# unpack ROOT DEB...: each DEB's files in ROOT, as dpkg unpacks them with
# merged /usr, as Debian 12 and 13 install.
unpack() {
    local root=$1 folder deb
    shift
    mkdir -p "$root/usr/bin" "$root/usr/sbin" "$root/usr/lib"
    for folder in bin sbin lib; do [[ -e $root/$folder ]] || ln -s "usr/$folder" "$root/$folder"; done
    for deb in "$@"; do
        dpkg-deb --fsys-tarfile "$deb" | tar --extract --keep-directory-symlink --directory "$root"
    done
}
# unpack_debs ROOT INFO: INFO's packages unpacked in ROOT.
unpack_debs() {
    local debs
    debs=$(debs_of "$2")
    mapfile -t debs <<<"$debs"
    unpack "$1" "${debs[@]}"
}

# with_libraries ROOT SYSROOT BINARY...: the interpreter and libraries each
# ELF BINARY needs, in ROOT's /usr/lib; those missing copied from SYSROOT's
# /lib, with what they need in turn, or, with no SYSROOT, a failure.
with_libraries() {
    local root=$1 sysroot=$2 pending binary interpreter needed library
    shift 2
    pending=("$@")
    while ((${#pending[@]})); do
        binary=$(readlink -f "${pending[0]}")
        pending=("${pending[@]:1}")
        [[ $(head -c 4 "$binary" | tr -d '\0') == $'\x7fELF' ]] || continue # a script
        interpreter=$(interpreter_of "$binary")
        needed=$(readelf --dynamic --wide "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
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

# suite_root ROOT INFO INIT SUITE CALLERS SYSROOT STRIP EMULATOR NAME=FILE...:
# the suite's root, each program FILE as /program/NAME/button-press; prints
# the kernel's words for it, which init gets as its environment.
suite_root() {
    local root=$1 info=$2 init=$3 suite=$4 callers=$5 sysroot=$6 strip=$7 emulator=$8
    local multiarch entry name names="" python
    shift 8
    multiarch=$(basename "$sysroot")
    unpack_debs "$root" "$info"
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
    # Python's modules compiled here under qemu-user, as Debian does on
    # install: the emulated machine took minutes to. Its loader and home are
    # named, so that it reads and writes nothing of this machine's own.
    python=$(readlink -f "$root/usr/bin/python3")
    env -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX PYTHONHOME="$root/usr" \
        "$emulator" "$root$(interpreter_of "$python")" \
            --library-path "$root/usr/lib:$root/usr/lib/$multiarch" "$python" \
            -c 'import asyncio, asyncio.subprocess, subprocess' ||
        fail "the guest's Python cannot import asyncio under $emulator"
    [[ -n $(find "$root/usr/lib" -path '*/asyncio/__pycache__/*.pyc' -print -quit) ]] ||
        fail "the guest's Python compiled none of its modules"
    echo "rdinit=/init GTEST_COLOR=no BUTTON_PRESS_PROGRAMS=$names BUTTON_PRESS_NATIVE=1" \
        "BUTTON_PRESS_CALLERS=/callers PATH=/usr/bin LD_LIBRARY_PATH=/lib:/lib/$multiarch"
}

# --- A recipe's root, in the steps boot-case takes.

# recipe_root ROOT INFO INIT: the guest's packages, modules and accounts,
# and its init: script (the case is /init) or systemd (the case is a unit);
# prints the kernel's words for it.
recipe_root() {
    local root=$1 info=$2 init=$3 unit
    mkdir -p "$root"/{dev,proc,sys,tmp,run,root,etc,var/log,usr/lib/modules}
    unpack_debs "$root" "$info"
    cp "$(info_field modules "$info")"/*.ko "$root/lib/modules/" 2>/dev/null || true # built in, where none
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
        # An empty machine-id (made at boot); nothing that a trimmed root
        # lacks the tools for (ldconfig, kmod's list, gettys that wait for udev).
        [[ -x $root/usr/lib/systemd/systemd ]] || fail "--init systemd, but no package brought systemd"
        : >"$root/etc/machine-id"
        rm -f "$root/etc/modules-load.d/modules.conf"
        for unit in ldconfig.service getty.target getty-static.service; do
            ln -sf /dev/null "$root/etc/systemd/system/$unit"
        done
        # Its lines on the console, plain, until it has its own port.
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

# with_program ROOT PROGRAM FOLDER: boot-case's --program and --program-dir.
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

# small_image ROOT: the root trimmed as a small image's dpkg trims it, and
# that dpkg told to: no documentation but copyrights, manual pages or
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

# with_debs ROOT SCRATCH INFO DEB...: boot-case's --debs; dpkg's database of
# INFO's packages, as dpkg would have written it (the small image's
# exclusions listed too: dpkg passes over a listed file that is not there).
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

# repack DEB DIR VERSION EDIT SCRATCH: DEB anew in DIR as VERSION, its tree,
# unpacked in SCRATCH, changed by the function EDIT.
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

# with_case ROOT CASE EXAMPLES TARBALL LINE ENV: CASE (tests/kernel/button)
# in /button, its guest.sh as /guest.sh, /examples, the tarball and line
# program where given, and ENV, what the case is told, as /case.env.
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
