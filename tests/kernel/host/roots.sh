# shellcheck shell=bash disable=SC2034,SC2154 # the guest driver's variables, across its parts
# The guest's initramfs, for tests/kernel/guest, which sources this: the
# suite's, or a recipe's root; then packed. Each *_root sets init and
# kernel_words for the boot; recipe_root adds to packages what it unpacked.

# --- The suite's initramfs: /init, /button-press-tests, each program as
# /program/NAME/button-press, the callers in /callers, and the packages
# (strace, Python) unpacked as dpkg would, with what the dynamic binaries need
# of the target's C library. The kernel hands its command line's NAME=value
# words to init as its environment, and init hands them to the suite.
suite_root() {
    local sysroot=${option[sysroot]} multiarch pending binary headers interpreter needed library
    local entry name names="" found
    multiarch=$(basename "$sysroot")
    mkdir -p "$root"/{usr/bin,usr/lib,program}
    for folder in bin sbin lib; do ln -s "usr/$folder" "$root/$folder"; done
    cp "${option[init]}" "$root/init"
    for deb in "${debs[@]}"; do
        dpkg-deb --fsys-tarfile "$deb" | tar --extract --keep-directory-symlink --directory "$root" \
            --exclude='./usr/share/doc/*' --exclude='./usr/share/man/*'
    done
    [[ -x $root/usr/bin/strace ]] || fail "$info names no strace package"
    if [[ ! -e $root/usr/bin/python3 ]]; then
        python=$(find "$root/usr/bin" -name 'python3.*' -printf '%f\n' | head -n 1)
        ln -s "$python" "$root/usr/bin/python3"
    fi
    [[ -x $root/usr/bin/python3 ]] || fail "$info names no Python"
    cp -R "${option[callers]}" "$root/callers"
    "${option[strip]}" -o "$root/button-press-tests" "${option[suite]}"
    pending=("$root/button-press-tests" "$root/usr/bin/strace" "$root/usr/bin/python3")
    for entry in "${under_test[@]}"; do
        name=${entry%%=*}
        mkdir -p "$root/program/$name"
        "${option[strip]}" -o "$root/program/$name/button-press" "${entry#*=}"
        pending+=("$root/program/$name/button-press")
        names+=${names:+,}$name
    done

    # The interpreter and every library needed, found as the loader would: in
    # the packages unpacked, else in the sysroot, copied to /lib.
    while ((${#pending[@]})); do
        binary=$(readlink -f "${pending[0]}")
        pending=("${pending[@]:1}")
        headers=$(readelf --program-headers --dynamic --wide "$binary")
        interpreter=$(sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p' <<<"$headers")
        needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$headers")
        for library in ${interpreter:+"$(basename "$interpreter")"} $needed; do
            found=""
            for folder in lib "lib/$multiarch"; do
                [[ -e $root/usr/$folder/$library ]] && found=yes
            done
            [[ -n $found ]] && continue
            [[ -e $sysroot/lib/$library ]] ||
                fail "$library, needed by $(basename "$binary"), is not in $sysroot/lib"
            cp -L "$sysroot/lib/$library" "$root/usr/lib/$library"
            pending+=("$root/usr/lib/$library")
        done
        if [[ -n $interpreter && $interpreter != "/lib/$(basename "$interpreter")" ]]; then
            mkdir -p "$root$(dirname "$interpreter")"
            ln -sf "/lib/$(basename "$interpreter")" "$root$interpreter"
        fi
    done
    # Debian compiles Python's modules when it installs them: here qemu-user
    # runs the guest's Python to compile those the callers import, which the
    # emulated machine took minutes to. Its loader and home are named, so
    # that it reads and writes nothing of this machine's own.
    python=$(readlink -f "$root/usr/bin/python3")
    interpreter=$(readelf --program-headers "$python" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
    env -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX PYTHONHOME="$root/usr" \
        "${option[emulator]}" "$root$interpreter" \
            --library-path "$root/usr/lib:$root/usr/lib/$multiarch" "$python" \
            -c 'import asyncio, asyncio.subprocess, subprocess' ||
        fail "the guest's Python cannot import asyncio under ${option[emulator]}"
    [[ -n $(find "$root/usr/lib" -path '*/asyncio/__pycache__/*.pyc' -print -quit) ]] ||
        fail "the guest's Python compiled none of its modules"
    init=/init
    kernel_words="GTEST_COLOR=no BUTTON_PRESS_PROGRAMS=$names BUTTON_PRESS_NATIVE=1 \
BUTTON_PRESS_CALLERS=/callers PATH=/usr/bin LD_LIBRARY_PATH=/lib:/lib/$multiarch"
}

# small_image: the root as a small image's dpkg unpacks packages, with the
# exclusions it is given here, for the guest's own dpkg too: no
# documentation but each package's copyright, no manual pages, no
# translations. The recipes must work without them.
small_image() {
    mkdir -p "$root/etc/dpkg/dpkg.cfg.d" "$root/usr/share/doc" "$root/usr/share/man" "$root/usr/share/locale"
    printf '%s\n' 'path-exclude=/usr/share/doc/*' 'path-include=/usr/share/doc/*/copyright' \
        'path-exclude=/usr/share/man/*' 'path-exclude=/usr/share/locale/*' >"$root/etc/dpkg/dpkg.cfg.d/excludes"
    find "$root/usr/share/man" "$root/usr/share/locale" -mindepth 1 -delete
    find "$root/usr/share/doc" -mindepth 1 ! -type d ! -path "$root/usr/share/doc/*/copyright" -delete
    find "$root/usr/share/doc" -mindepth 1 -type d -empty -delete
}

# dpkg_database: dpkg's status and file lists for the packages unpacked in
# the root, as dpkg would have written them installing them (what the small
# image left out listed too: dpkg passes over a listed file that is not
# there).
dpkg_database() {
    local deb listing name multi_arch
    mkdir -p "$root"/var/lib/dpkg/{info,updates,triggers,alternatives}
    : >"$root/var/lib/dpkg/available"
    : >"$root/var/lib/dpkg/status"
    for deb in "${debs[@]}"; do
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
    done
}

# repack DEB DIR VERSION EDIT: DEB anew in DIR, as VERSION, once the
# function EDIT has changed its unpacked tree, given as its argument.
repack() {
    local unpacked=$work/repacked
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

# --- A recipe's root: Debian's packages as dpkg unpacks them on a system
# with merged /usr, as Debian 12 and 13 install (/bin, /sbin and /lib links
# into /usr), the modules, the program, the examples and the case; with
# --debs, dpkg's database and the packages for the parts to install.
recipe_root() {
    local modules deb folder program unit binaries binary interpreter needed library given first version
    modules=$(sed -n 's/^modules=//p' "$info")
    mkdir -p "$root"/{dev,proc,sys,tmp,run,root,etc,var/log,usr/bin,usr/sbin,usr/lib/modules}
    for folder in bin sbin lib; do ln -s "usr/$folder" "$root/$folder"; done
    for deb in "${debs[@]}"; do
        dpkg-deb --fsys-tarfile "$deb" | tar --extract --keep-directory-symlink --directory "$root"
        # shellcheck disable=SC2016 # dpkg's own fields
        packages+=("$(dpkg-deb --show --showformat='${Package} ${Version}' "$deb")")
    done
    cp "$modules"/*.ko "$root/lib/modules/" 2>/dev/null || true # built in, where none
    program="$root${option[program-dir]}/button-press"
    case ${option[program]} in
    none) ;;
    *.deb)
        dpkg-deb --fsys-tarfile "${option[program]}" | tar --extract --keep-directory-symlink --directory "$root"
        # shellcheck disable=SC2016 # dpkg's own fields
        packages+=("$(dpkg-deb --show --showformat='${Package} ${Version}' "${option[program]}")")
        ;;
    *.tar.gz)
        mkdir -p "$(dirname "$program")"
        tar --extract --gzip --to-stdout --wildcards '*/button-press' \
            --file "${option[program]}" >"$program"
        chmod 0755 "$program"
        ;;
    *) fail "--program is a .deb, a .tar.gz or none, not ${option[program]}" ;;
    esac
    # With none, the program comes with the packages the parts install.
    if [[ ${option[program]} != none && -n ${BUTTON_PRESS_PROGRAM:-} ]]; then
        cp "$BUTTON_PRESS_PROGRAM" "$program"
        echo "the program: $BUTTON_PRESS_PROGRAM, in place of the package's"
    fi
    small_image
    if [[ -n ${option[debs]} ]]; then
        dpkg_database
        read -r -a given <<<"${option[debs]}"
        mkdir -p "$root/button/debs"
        cp "${given[@]}" "$root/button/debs/"
        first="$root/button/debs/$(basename "${given[0]}")"
        version=$(dpkg-deb --field "$first" Version)
        [[ -z ${BUTTON_PRESS_PROGRAM:-} ]] || repack "$first" "$root/button/debs" "$version" program_under_test
        # Its upgrade: a version after, its default settings changed.
        repack "$first" "$root/button/debs/next" "$version+next" changed_default
    fi
    cp -R "${option[examples]}" "$root/examples"
    # The cases' shared part, their parts and fixtures, in /button.
    mkdir -p "$root/button"
    cp -R "$(dirname "$0")/button/." "$root/button/"
    cp "$(dirname "$0")/button/guest.sh" "$root/guest.sh"
    [[ -z ${option[tarball]} ]] || cp "${option[tarball]}" "$root/button/program.tar.gz"
    [[ -z ${option[line-program]} ]] || cp "${option[line-program]}" "$root/button/line"
    # What the case is told: its parts, the line each press must log, for the
    # parts to check as they go, and the button's line, for them to press
    # it, with the pause in a bounce. And its shell: BusyBox's, where no
    # package brought one.
    {
        echo "PARTS='${option[parts]}'"
        printf "EXPECT='%s'\n" "${option[expect]//\'/\'\\\'\'}"
        printf "BUTTON_CHIP='%s' BUTTON_LINE='%s' STALL_IN_BOUNCE='%s'\n" "$button_chip" "$button_line" \
            "${option[stall-in-bounce]}"
    } >"$root/case.env"
    [[ -e $root/usr/bin/sh ]] || ln -s busybox "$root/usr/bin/sh"
    if [[ -f $root/usr/share/base-passwd/passwd.master ]]; then
        cp "$root/usr/share/base-passwd/passwd.master" "$root/etc/passwd"
        cp "$root/usr/share/base-passwd/group.master" "$root/etc/group"
    else
        printf '%s\n' "root:x:0:0:root:/root:/bin/sh" "nobody:x:65534:65534:nobody:/nonexistent:/bin/false" \
            >"$root/etc/passwd"
        printf '%s\n' "root:x:0:" "nogroup:x:65534:" >"$root/etc/group"
    fi
    case ${option[init]} in
    script)
        init=/button/run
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
        # The case, once the system is up; its lines on the console, plain.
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
        init=/usr/lib/systemd/systemd
        ;;
    *) fail "--init is script or systemd, not ${option[init]}" ;;
    esac

    # Every library a program of the root needs is in the root too.
    binaries=$(find "$root/usr/bin" "$root/usr/sbin" -type f -perm -u+x)
    while read -r binary; do
        [[ $(head -c 4 "$binary" | tr -d '\0') == $'\x7fELF' ]] || continue # a script
        interpreter=$(readelf --program-headers "$binary" |
            sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
        [[ -z $interpreter || -e $root$interpreter ]] ||
            fail "$(basename "$binary") needs $interpreter, which no package brought"
        needed=$(readelf --dynamic "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
        for library in $needed; do
            [[ -n $(find -L "$root/lib" "$root/usr/lib" -maxdepth 3 -name "$library" -print -quit) ]] ||
                fail "$(basename "$binary") needs $library, which no package brought"
        done
    done <<<"$binaries"
    # The line program maps the button's controller, which its driver holds.
    kernel_words="iomem=relaxed"
}

# pack_initramfs: the root, as the initramfs the kernel is booted with.
pack_initramfs() {
    initramfs="$work/initramfs.cpio.gz"
    (cd "$root" && find . -print0 | LC_ALL=C sort -z |
        cpio --null --create --format=newc --owner=0:0 --quiet) | gzip -1 >"$initramfs"
}
