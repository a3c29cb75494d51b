#!/usr/bin/env bash
# Checks the desktop entry and the AppStream metainfo of the Debian package built from this build
# tree, installs the package on this machine (dpkg -i), runs the
# installed programs from a clean environment on a small FAT32 image made by mkfs.fat and filled
# with mtools, then removes and purges the package and checks that nothing of it is left.
# Needs root; anywhere else it is skipped (exit 77). CI runs it as root on a fresh machine.
# Usage: package_install_test.sh CPACK BUILD_DIR VERSION
set -uo pipefail
cpack=$1
build=$2
version=$3
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[[ $(id -u) -eq 0 ]] || skip "installing a package needs root (dpkg -i); run the tests as root to include it"
command -v dpkg >/dev/null || skip "no dpkg on this machine"
if dpkg-query -W -f='${Status}' kavrin 2>/dev/null | grep -q installed; then
    skip "a kavrin package is already installed on this machine; the test leaves it alone"
fi

# One installation at a time on this machine, whoever runs the tests.
lockdir=/run/lock
[[ -d $lockdir ]] || mkdir -p "$lockdir" || fail "cannot make $lockdir"
exec 9>>"$lockdir/kavrin-package-test.lock" || fail "cannot open the lock file in $lockdir"
flock -w 900 9 || fail "another package test held the lock for 15 minutes"

work=$(mktemp -d)
installed=''
cleanup()
{
    if [[ -n $installed ]] && dpkg-query -W kavrin >/dev/null 2>&1; then
        dpkg --purge kavrin >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# dpkg waits for no one: retry while apt or dpkg of someone else holds the lock.
dpkg_locked()
{
    local i out
    for ((i = 0; i < 120; i++)); do
        out=$(dpkg "$@" 2>&1) && { echo "$out"; return 0; }
        grep -q "lock" <<<"$out" || { echo "$out"; return 1; }
        sleep 2
    done
    echo "$out"
    return 1
}

echo "== building the package"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/out/kavrin_${version}_$(dpkg --print-architecture).deb"
[[ -f $deb ]] || { ls "$work/out"; fail "cpack made no $deb"; }
dpkg-deb -f "$deb" Package Version Depends Recommends

# Everything the package puts on the machine (files and links; directories may be shared).
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|; /[^/]$/p')
((${#paths[@]} > 0)) || fail "the package holds no files"
# Kept in a file: grep -q leaving a pipe early would make the writer fail under pipefail.
printf '%s\n' "${paths[@]}" >"$work/paths"
for want in /usr/bin/kavrin /usr/bin/kavrin-cli /usr/share/man/man1/kavrin-cli.1.gz /usr/share/man/man1/kavrin.1.gz \
    /usr/share/bash-completion/completions/kavrin-cli /usr/share/applications/org.kavrin.kavrin.desktop \
    /usr/share/metainfo/org.kavrin.kavrin.metainfo.xml /usr/share/doc/kavrin/copyright; do
    grep -qx -- "$want" "$work/paths" || fail "the package lacks $want"
done
for path in "${paths[@]}"; do
    [[ ! -e $path ]] || skip "$path exists before the installation; the test does not overwrite it"
done
# The manual pages as packed (a minimal system may be told by dpkg not to install any).
dpkg-deb -x "$deb" "$work/unpacked"
for page in kavrin-cli kavrin; do
    warnings=$(zcat "$work/unpacked/usr/share/man/man1/$page.1.gz" | groff -k -man -ww -z -Tutf8 2>&1)
    [[ -z $warnings ]] || fail "manual page $page: $warnings"
done

echo "== desktop entry and metainfo"
bash "$(dirname "$0")/check_package_files.sh" "$deb" || fail "the package's desktop files"

if command -v lintian >/dev/null; then
    echo "== lintian"
    report=$(lintian --fail-on error "$deb" 2>&1)
    status=$?
    grep -v "running with root privileges" <<<"$report"
    ((status == 0)) || fail "lintian reports errors"
fi

echo "== dpkg -i"
installed=1
dpkg_locked -i "$deb" || fail "dpkg -i failed"
[[ $(dpkg-query -W -f='${Status} ${Version}' kavrin) == "install ok installed $version" ]] ||
    fail "dpkg does not list kavrin $version as installed"

# The installed programs, from a clean environment: nothing of the build tree is used.
clean() { env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 "$@"; }
for binary in /usr/bin/kavrin /usr/bin/kavrin-cli; do
    ! readelf -d "$binary" | grep -Eq 'RPATH|RUNPATH' || fail "$binary carries a library search path"
done
help=$(clean kavrin-cli --help) || fail "kavrin-cli --help failed"
[[ $help == "Usage: kavrin-cli "* ]] || fail "kavrin-cli --help printed: $help"
[[ $(clean kavrin-cli --version) == "kavrin-cli $version" ]] || fail "kavrin-cli --version"
[[ $(clean kavrin --version) == "kavrin $version" ]] || fail "kavrin --version (no display)"
clean bash -c 'source /usr/share/bash-completion/bash_completion &&
    source /usr/share/bash-completion/completions/kavrin-cli && complete -p kavrin-cli' >/dev/null ||
    fail "the installed completion does not load"

echo "== kavrin-cli on a FAT32 image"
img="$work/card.img"
truncate -s 64M "$img" && mkfs.fat -F 32 -n CARD "$img" >/dev/null || fail "mkfs.fat failed"
for name in "b.mp3" "cover.jpg" "a.mp3" "晴天.flac"; do
    echo "content of $name" >"$work/song"
    mcopy -i "$img" "$work/song" "::/$name" || fail "mcopy $name"
done
songs=$(clean kavrin-cli songs "$img") || fail "kavrin-cli songs failed: $songs"
[[ $songs == $'b.mp3\na.mp3\n晴天.flac' ]] || fail "kavrin-cli songs printed: $songs"
clean kavrin-cli order "$img" "晴天.flac" || fail "kavrin-cli order failed"
[[ $(mdir -b -i "$img" ::/) == $'::/晴天.flac\n::/b.mp3\n::/a.mp3\n::/cover.jpg' ]] ||
    fail "the order on the image: $(mdir -b -i "$img" ::/)"
fsck.fat -n "$img" >/dev/null || fail "fsck.fat finds the saved image damaged"
[[ $(mtype -i "$img" "::/晴天.flac") == "content of 晴天.flac" ]] || fail "a song's content changed"

echo "== dpkg -r, then --purge"
dpkg_locked -r kavrin || fail "dpkg -r failed"
dpkg_locked --purge kavrin || fail "dpkg --purge failed"
installed=''
if dpkg-query -W -f='${Status}' kavrin 2>/dev/null | grep -qv "not-installed"; then
    fail "dpkg still knows kavrin: $(dpkg-query -W -f='${Status}' kavrin)"
fi
for path in "${paths[@]}"; do
    [[ ! -e $path && ! -L $path ]] || fail "$path is left behind"
done
[[ ! -e /usr/share/doc/kavrin ]] || fail "/usr/share/doc/kavrin is left behind"
[[ ! -e /var/lib/dpkg/info/kavrin.list ]] || fail "dpkg's file list of kavrin is left behind"
echo "installed, used, removed and purged without a trace"
