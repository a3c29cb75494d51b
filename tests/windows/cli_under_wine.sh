#!/usr/bin/env bash
# kavrin-cli.exe under Wine on FAT32 and exFAT images: songs, sort, number and undo, each read
# back on Linux with mtools (FAT32) or from the exFAT image with the same listing as before, and
# every image checked with fsck.fat -n / fsck.exfat -n after each write.
# Usage: cli_under_wine.sh BUILD_DIR QT_WIN
set -euo pipefail
BUILD=$1 QT_WIN=$2
source "$(dirname "$0")/wine_env.sh"
CLI="$BUILD/cli/kavrin-cli.exe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cli() {   # cli ARGS...: runs kavrin-cli.exe, stdout with carriage returns removed
  wine "$CLI" "$@" | tr -d '\r'
}
expect_lines() {   # expect_lines WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then
    fail "$1: got [$(echo "$2" | tr '\n' '|')], want [$(echo "$3" | tr '\n' '|')]"
  fi
}

# A FAT32 card with songs copied in the order c, a, b, 10, 9 and one file that is no song.
fat="$work/card.img"
truncate -s 64M "$fat"
mkfs.fat -F 32 -n KAVRIN "$fat" >/dev/null
mmd -i "$fat" ::/Music
for name in c.mp3 a.mp3 b.mp3 10-x.mp3 9-y.mp3 cover.jpg; do
  echo "$name" > "$work/$name"
  mcopy -i "$fat" "$work/$name" "::/Music/$name"
done
target="$(winpath "$fat")::/Music"

expect_lines "songs (FAT32)" "$(cli songs "$target")" $'c.mp3\na.mp3\nb.mp3\n10-x.mp3\n9-y.mp3'

cli sort "$target" >/dev/null || fail "sort (FAT32) failed"
expect_lines "mdir after sort (FAT32)" "$(mdir -b -i "$fat" ::/Music | sed 's|.*/||')" \
  $'9-y.mp3\n10-x.mp3\na.mp3\nb.mp3\nc.mp3\ncover.jpg'
fsck.fat -n "$fat" >/dev/null || fail "fsck.fat after sort"

cli unnumber "$target" >/dev/null || fail "unnumber (FAT32) failed"
cli number "$target" >/dev/null || fail "number (FAT32) failed"
numbered=$(mdir -b -i "$fat" ::/Music | sed 's|.*/||')
expect_lines "mdir after number (FAT32)" "$numbered" $'1-y.mp3\n2-x.mp3\n3-a.mp3\n4-b.mp3\n5-c.mp3\ncover.jpg'
fsck.fat -n "$fat" >/dev/null || fail "fsck.fat after number"
[ "$(mtype -i "$fat" ::/Music/3-a.mp3 | tr -d '\r')" = "a.mp3" ] || fail "content of 3-a.mp3 after number"

cli undo "$target" >/dev/null || fail "undo of number (FAT32) failed"
expect_lines "mdir after undo (FAT32)" "$(mdir -b -i "$fat" ::/Music | sed 's|.*/||')" \
  $'y.mp3\nx.mp3\na.mp3\nb.mp3\nc.mp3\ncover.jpg'
fsck.fat -n "$fat" >/dev/null || fail "fsck.fat after undo"

# An exFAT card: mkfs.exfat, filled and read back through exfat-fuse on a loop device (root;
# exfat-fuse lists a folder in its on-disk order).
ex="$work/ex.img"
truncate -s 64M "$ex"
mkfs.exfat -L KAVRINEX "$ex" >/dev/null
mnt="$work/mnt"
mkdir -p "$mnt"
loop=""
mount_ex() {   # mount_ex [OPTIONS]
  loop=$(losetup -f --show "$ex" 2>/dev/null) || return 1
  if ! mount.exfat-fuse ${1:+-o "$1"} "$loop" "$mnt" >/dev/null 2>&1; then
    losetup -d "$loop"
    return 1
  fi
}
unmount_ex() {
  umount "$mnt"
  for _ in 1 2 3 4 5 6 7 8 9 10; do losetup -d "$loop" 2>/dev/null && break; sleep 0.2; done
}
if [ "$(id -u)" -eq 0 ] && [ -e /dev/fuse ] && mount_ex; then
  mkdir "$mnt/Music"
  for name in c.mp3 a.mp3 b.mp3; do cp "$work/$name" "$mnt/Music/$name"; done
  unmount_ex
  target="$(winpath "$ex")::/Music"
  expect_lines "songs (exFAT)" "$(cli songs "$target")" $'c.mp3\na.mp3\nb.mp3'
  cli sort "$target" >/dev/null || fail "sort (exFAT) failed"
  fsck.exfat -n "$ex" >/dev/null 2>&1 || fail "fsck.exfat after sort"
  if mount_ex ro; then
    expect_lines "listing on Linux after sort (exFAT)" "$(ls -U "$mnt/Music")" $'a.mp3\nb.mp3\nc.mp3'
    [ "$(cat "$mnt/Music/a.mp3")" = "a.mp3" ] || fail "content of a.mp3 after sort (exFAT)"
    unmount_ex
  else
    fail "exfat-fuse cannot mount the image after sort"
  fi
  cli undo "$target" >/dev/null || fail "undo (exFAT) failed"
  fsck.exfat -n "$ex" >/dev/null 2>&1 || fail "fsck.exfat after undo"
  expect_lines "songs after undo (exFAT)" "$(cli songs "$target")" $'c.mp3\na.mp3\nb.mp3'
else
  echo "SKIP exFAT: exfat-fuse cannot mount images on this machine (needs root, loop devices, /dev/fuse)"
fi

wineserver -w 2>/dev/null || true
[ $failures -eq 0 ] && echo "kavrin-cli.exe under Wine: all checks passed"
exit $((failures > 0))
