#!/usr/bin/env bash
# The desktop files of a built Debian package as a desktop and a software centre read them: the
# AppStream metainfo, named after the application's id, passes appstreamcli validate and launches
# the desktop entry of that id, which passes desktop-file-validate and opens raw disk images.
# With --no-server-requests the package's description must say that it asks no server.
# Usage: check_package_files.sh DEB [--no-server-requests]
set -uo pipefail
deb=$1
fail() { echo "FAIL: $*"; exit 1; }
for tool in dpkg-deb desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root" || fail "cannot unpack $deb"

id=org.kavrin.kavrin
metainfo=$work/root/usr/share/metainfo/$id.metainfo.xml
desktop=$work/root/usr/share/applications/$id.desktop
[[ -f $metainfo ]] || fail "the package has no /usr/share/metainfo/$id.metainfo.xml"
[[ -f $desktop ]] || fail "the package has no /usr/share/applications/$id.desktop"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate has remarks: $out"
grep -q '^MimeType=.*application/x-raw-disk-image;' "$desktop" || fail "the desktop entry opens no raw disk image"

description=$(dpkg-deb -f "$deb" Description)
[[ $description == *exFAT* ]] || fail "the package's description does not say exFAT: $description"
if [[ ${2:-} == --no-server-requests ]]; then
    [[ $description == *"never contacts a server"* ]] ||
        fail "the package is built without server requests but its description does not say so"
fi
echo "desktop entry and metainfo of $deb checked"
