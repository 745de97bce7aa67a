# shellcheck shell=bash
# A throwaway root for `dpkg --root`, which installs packages without
# touching the machine's own dpkg database: the package checks and the
# release case install the project's packages there.

# dpkg_root DIR: an empty dpkg database in DIR, and what the packages'
# maintainer scripts run with, chrooted there: the shell, and the tools they
# call. The machine's libc serves the program itself.
dpkg_root() {
    local root=$1 file libraries
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log" "$root/bin" "$root/tmp"
    touch "$root/var/lib/dpkg/status"
    libraries=$(ldd /bin/dash /bin/rm /bin/readlink | grep -o '/[^ ]*' | grep -v ':$' | sort -u)
    for file in /bin/sh /bin/dash /bin/rm /bin/readlink $libraries; do
        mkdir -p "$root$(dirname "$file")"
        cp -L "$file" "$root$file"
    done
}
