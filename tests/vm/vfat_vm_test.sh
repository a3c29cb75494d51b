#!/usr/bin/env bash
# Mounted FAT32 cards on a real Linux vfat, and exFAT cards on its exfat: boots Debian's kernel
# once in a qemu guest (TCG, no KVM needed) with the card images as virtio disks and the host's
# root shared read-only, runs guest_cases.sh there, and checks the results and the images on the
# host (mtools and fsck.fat; exfat-fuse and fsck.exfat).
# Usage: vfat_vm_test.sh KAVRIN_CLI WINDOW_PROBE WORKDIR SWAP_PROBE. Exit 77 (skipped) with the
# reason when this machine cannot run the guest.
set -uo pipefail
cli=$1
probe=$2
work=$3
swap=$4
here=$(cd "$(dirname "$0")" && pwd)
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the guest shares the host's root, which needs root"
command -v qemu-system-x86_64 > /dev/null || skip "qemu-system-x86_64 is not installed (package qemu-system-x86)"
[ -x /bin/busybox ] || skip "busybox is not installed (package busybox-static)"
# Debian's generic kernel (linux-image-amd64), the newest one whose modules are here.
kernel=
for k in $(ls /boot/vmlinuz-*-amd64 2>/dev/null | grep -v cloud | sort -V); do
  [ -d "/lib/modules/${k#/boot/vmlinuz-}/kernel/fs/fat" ] && kernel=$k
done
[ -n "$kernel" ] || skip "no kernel with its modules in /boot (package linux-image-amd64)"
version=${kernel#/boot/vmlinuz-}
[ -x /usr/libexec/udisks2/udisksd ] || skip "udisks2 is not installed"
[ -x /lib/systemd/systemd-udevd ] || skip "udev is not installed"
[ -x /usr/lib/polkit-1/polkitd ] || skip "polkitd is not installed"
command -v dbus-daemon > /dev/null || skip "dbus-daemon is not installed"
command -v mount.exfat-fuse > /dev/null || skip "exfat-fuse is not installed"
command -v mkfs.exfat > /dev/null || skip "exfatprogs is not installed"
[ -d "/lib/modules/$version/kernel/fs/exfat" ] || skip "the kernel $version has no exfat module"

rm -rf "$work"
mkdir -p "$work/results"
R0=$work/results
initrd=$work/initrd.gz
"$here/make_initrd.sh" "$version" "$initrd" || { echo "FAIL: cannot build the initrd"; exit 1; }

failures=0
check() { # description, then a command that must succeed
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# card IMG LABEL SERIAL FOLDER SONG... : a FAT32 card with the songs put in this order.
card() {
  local img=$1 label=$2 serial=$3 folder=$4; shift 4
  truncate -s 64M "$img"
  mkfs.fat -F 32 -n "$label" -i "$serial" "$img" > /dev/null
  [ "$folder" = / ] || mmd -i "$img" "::$folder"
  local n=0
  for song in "$@"; do
    n=$((n + 1))
    printf 'song %s number %d\n' "$song" "$n" > "$work/content"
    mcopy -i "$img" "$work/content" "::$folder/$song"
  done
  printf 'not a song\n' > "$work/content"
  mcopy -i "$img" "$work/content" "::$folder/notes.txt"
}
songs=(c.mp3 10-x.mp3 a.mp3 b.mp3 2-y.mp3)
card "$work/card32.img" CARD32 1234ABCD /Music "${songs[@]}"
mmd -i "$work/card32.img" ::/Music/Sub
printf 'cover\n' > "$work/content"
mcopy -i "$work/card32.img" "$work/content" ::/cover.jpg
truncate -s 32M "$work/card16.img"
mkfs.fat -F 16 -n CARD16 "$work/card16.img" > /dev/null
mmd -i "$work/card16.img" ::/Music
# The FAT16 card holds the songs in its root (the fixed root region) and in /Music.
for song in "${songs[@]}"; do
  printf 'fat16 song %s\n' "$song" > "$work/content"
  mcopy -i "$work/card16.img" "$work/content" "::/Music/$song"
  mcopy -i "$work/card16.img" "$work/content" "::/$song"
done
cp "$work/card16.img" "$work/expect16.img"
"$cli" sort "$work/expect16.img::/Music" > /dev/null 2>&1
"$cli" sort "$work/expect16.img" > /dev/null 2>&1
"$cli" songs "$work/expect16.img::/Music" > "$work/expect16.music"
"$cli" songs "$work/expect16.img" > "$work/expect16.root"
card "$work/busy.img" BUSY 0BADCAFE /Music "${songs[@]}"
card "$work/anna.img" ANNACARD 0A0A0A0A /Music "${songs[@]}"
card "$work/bob.img" BOBCARD 0B0B0B0B /Music "${songs[@]}"
card "$work/window.img" WINCARD 0C0C0C0C / "${songs[@]}"
card "$work/pull.img" PULLCARD 0D0D0D0D /Music "${songs[@]}"
card "$work/annawin.img" ANNAWIN 0F0F0F0F / "${songs[@]}"
card "$work/annar.img" ANNAR 0E0E0E0E /Music "${songs[@]}"
for song in z.mp3 y.mp3; do
  printf 'root song %s\n' "$song" > "$work/content"
  mcopy -i "$work/annar.img" "$work/content" "::/$song"
done
card "$work/usb.img" USBSTICK 5555AAAA / a.mp3
# Cards swapped at a loaded folder's place: swapb has swapa's label, swapc its label, serial
# number and size with its folder elsewhere, swapd another label; swapf and swapg (one label, two
# serial numbers) go to the guest as files, behind a loop device.
card "$work/swapa.img" SWAP 5A5A0001 /Music "${songs[@]}"
card "$work/swapb.img" SWAP 5A5A0002 /Music "${songs[@]}"
card "$work/swapc.img" SWAP 5A5A0001 /Before
mmd -i "$work/swapc.img" ::/Music
for song in "${songs[@]}"; do mcopy -i "$work/swapc.img" "$work/content" "::/Music/$song"; done
card "$work/swapd.img" ANNASWAP 5A5A0004 /Music "${songs[@]}"
card "$R0/swapf.img" ANNASTALE 5A5A0006 /Music "${songs[@]}"
card "$R0/swapg.img" ANNASTALE 5A5A0007 /Music "${songs[@]}"
# A whole-disk image: an MBR (sfdisk) with one FAT32 partition at 1 MiB, made in place.
truncate -s 48M "$work/parted.img"
printf 'label: dos\nstart=2048, size=81920, type=c\n' | sfdisk -q "$work/parted.img" || exit 1
mkfs.fat -F 32 -s 1 -n PARTED --offset 2048 "$work/parted.img" 40960 > /dev/null || exit 1
mmd -i "$work/parted.img@@1048576" ::/Music
for song in "${songs[@]}"; do mcopy -i "$work/parted.img@@1048576" "$work/content" "::/Music/$song"; done
for img in card32 busy anna bob window pull annawin swapa swapb swapc swapd parted; do cp "$work/$img.img" "$work/$img.orig"; done

# exfat_card IMG LABEL SONG... : an exFAT card whose /Music holds the songs in this order, written
# through exfat-fuse (an implementation of its own) on a loop device.
exfat_card() {
  local img=$1 label=$2; shift 2
  local dir=$work/exfat-fill loop n=0
  truncate -s 64M "$img"
  mkfs.exfat -L "$label" "$img" > /dev/null || return 1
  loop=$(losetup -f --show "$img") || return 1
  mkdir -p "$dir"
  if ! mount.exfat-fuse "$loop" "$dir"; then losetup -d "$loop"; return 1; fi
  mkdir "$dir/Music"
  for song in "$@"; do
    n=$((n + 1))
    printf 'song %s number %d\n' "$song" "$n" > "$dir/Music/$song"
  done
  printf 'not a song\n' > "$dir/Music/notes.txt"
  umount "$dir"
  losetup -d "$loop"
}
# exfat_holds IMG NAME TEXT: the file /Music/NAME of an exFAT image, read through exfat-fuse,
# holds TEXT.
exfat_holds() {
  local dir=$work/exfat-read loop content=
  loop=$(losetup -f --show "$1") || return 1
  mkdir -p "$dir"
  if mount.exfat-fuse -o ro "$loop" "$dir"; then
    content=$(cat "$dir/Music/$2")
    umount "$dir"
  fi
  losetup -d "$loop"
  [ "$content" = "$3" ]
}
exfat_card "$work/exroot.img" EXROOT "${songs[@]}" || { echo "FAIL: cannot make an exFAT card"; exit 1; }
exfat_card "$work/annaex.img" ANNAEX "${songs[@]}" || { echo "FAIL: cannot make an exFAT card"; exit 1; }
cp "$work/exroot.img" "$work/exroot.orig"
cp "$work/annaex.img" "$work/annaex.orig"
cp "$work/exroot.img" "$work/exexpect.img"
"$cli" sort "$work/exexpect.img::/Music" > /dev/null || exit 1
"$cli" songs "$work/exexpect.img::/Music" > "$work/exexpect.sort"

# What the same commands give on an unmounted image: the mounted saves must give the same.
cp "$work/card32.img" "$work/expect.img"
for step in sort number rm; do
  if [ $step = rm ]; then
    "$cli" rm "$work/expect.img::/Music" "$(grep 'b\.mp3$' "$work/expect.number")" || exit 1
  else
    "$cli" $step "$work/expect.img::/Music" || exit 1
  fi
  "$cli" songs "$work/expect.img::/Music" > "$work/expect.$step"
done

timeout 1500 qemu-system-x86_64 -m 1024 -smp 2 -nographic -no-reboot -display none \
  -kernel "$kernel" -initrd "$initrd" \
  -append "console=ttyS0 quiet panic=-1 kv_cases=$here/guest_cases.sh kv_cli=$cli kv_probe=$probe kv_swap=$swap" \
  -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
  -virtfs "local,path=$work/results,mount_tag=results,security_model=none" \
  -drive "file=$work/card32.img,format=raw,if=virtio" \
  -drive "file=$work/card16.img,format=raw,if=virtio" \
  -drive "file=$work/busy.img,format=raw,if=virtio" \
  -drive "file=$work/anna.img,format=raw,if=virtio" \
  -drive "file=$work/bob.img,format=raw,if=virtio" \
  -drive "file=$work/window.img,format=raw,if=virtio" \
  -drive "file=$work/pull.img,format=raw,if=virtio" \
  -drive "file=$work/annar.img,format=raw,if=virtio" \
  -drive "file=$work/annawin.img,format=raw,if=virtio" \
  -drive "file=$work/exroot.img,format=raw,if=virtio" \
  -drive "file=$work/annaex.img,format=raw,if=virtio" \
  -drive "file=$work/swapa.img,format=raw,if=virtio" \
  -drive "file=$work/swapb.img,format=raw,if=virtio" \
  -drive "file=$work/swapc.img,format=raw,if=virtio" \
  -drive "file=$work/swapd.img,format=raw,if=virtio" \
  -drive "file=$work/parted.img,format=raw,if=virtio" \
  -device qemu-xhci,id=xhci -drive "if=none,id=usbstick,format=raw,file=$work/usb.img" \
  -device usb-storage,bus=xhci.0,drive=usbstick \
  > "$work/console.log" 2>&1 < /dev/null
R=$work/results
if [ ! -e "$R/finished" ]; then
  echo "FAIL: the guest did not finish; its console:"
  tail -n 40 "$work/console.log"
  [ -e "$R/guest.log" ] && tail -n 60 "$R/guest.log"
  exit 1
fi

# Song names of a folder of an image in on-disk order (mtools).
image_songs() {
  mdir -b -i "$1" "::$2" | sed 's|.*/||' | grep -iE '\.(mp3|wma|ape|flac|acc|aac|ac3|mmf|amr|m4a|m4r|ogg|wav|mp2|mp4|mkv|rmvb|avi|wmv)$'
}
# Every file of the image other than the songs keeps its content; fsck is clean.
sound() {
  local img=$1
  fsck.fat -n "$img" > /dev/null || return 1
  [ "$(mtype -i "$img" ::/Music/notes.txt 2>/dev/null || mtype -i "$img" ::/notes.txt)" = "not a song" ] || return 1
}
lines() { printf '%s\n' "$@"; }
same_content() { # img folder name-in-image original-name
  [ "$(mtype -i "$1" "::$2/$3")" = "$(mtype -i "$work/$(basename "$1" .img).orig" "::$2/$4")" ]
}

# Window: the start-up poll found the card mounted after start, and the save reversed it.
check "window: exit status 0" grep -qx 0 "$R/window.rc"
check "window: loaded /media/wincard by its poll" grep -q "loaded /media/wincard" "$R/window.out"
check "window: saved in reversed order" diff <(image_songs "$work/window.img" /) <(lines 2-y.mp3 b.mp3 a.mp3 10-x.mp3 c.mp3)
check "window: card sound" sound "$work/window.img"

check "window as anna: exit status 0" grep -qx 0 "$R/annawin.rc"
check "window as anna: reloaded where udisks2 mounted the card again" \
  grep -q "folder after the save: /media/anna/ANNAWIN" "$R/annawin.out"
check "window as anna: the undo gives the card back byte for byte" cmp "$work/annawin.img" "$work/annawin.orig"

# Discovery.
check "volumes: the FAT32 card with device, mount point, label, serial" \
  grep -qP '^/dev/vda\t/media/card32\tCARD32\t1234-ABCD\t67108864\tFAT32$' "$R/volumes.txt"
check "volumes: the FAT16 card, named FAT16, first by its mount point" \
  bash -c "sed -n 1p '$R/volumes.txt' | grep -qP '^/dev/vdb\t/media/card16\tCARD16\t[0-9A-F]{4}-[0-9A-F]{4}\t33554432\tFAT16$'"
check "volumes: the unmounted USB stick, after the mounted cards" \
  bash -c "sed -n 3p '$R/volumes.txt' | grep -qP '^/dev/sda\t-\tUSBSTICK\t5555-AAAA\t67108864\tFAT32$'"
check "volumes: the mounted exFAT card after the FAT volumes" \
  bash -c "sed -n 4p '$R/volumes.txt' | grep -qP '^/dev/vdj\t/media/exroot\tEXROOT\t[0-9A-F]{4}-[0-9A-F]{4}\t67108864\texFAT$'"
# The FAT16 card: a sub-folder and the root sorted while mounted by vfat.
for step in sort16 sort16root; do
  check "$step: exit status 0" grep -qx 0 "$R/$step.rc"
  check "$step: mounted again at /media/card16" grep -qx 1 "$R/$step.mount"
done
check "sort16: the kernel lists the order an unmounted save gives" diff "$R/sort16.songs" "$work/expect16.music"
check "sort16root: the kernel lists the order an unmounted save gives" diff "$R/sort16root.songs" "$work/expect16.root"
check "sort16root: told the root was rewritten in place" grep -q "fixed place" "$R/sort16root.out"
check "FAT16 card: the image holds the sub-folder's order" diff <("$cli" songs "$work/card16.img::/Music") "$work/expect16.music"
check "FAT16 card: the image holds the root's order" diff <("$cli" songs "$work/card16.img") "$work/expect16.root"
check "FAT16 card: fsck clean, songs keep their content" \
  bash -c "fsck.fat -n '$work/card16.img' > /dev/null && [ \"\$(mtype -i '$work/card16.img' ::/Music/a.mp3)\" = 'fat16 song a.mp3' ] && [ \"\$(mtype -i '$work/card16.img' ::/c.mp3)\" = 'fat16 song c.mp3' ]"
check "songs: on-disk order as mdir -b" diff "$R/songs.txt" <(image_songs "$work/card32.orig" /Music)
check "songs: root reads the mounted card's device with the engine" grep -q "beside the system's mount" "$R/songs.verbose"
check "ls: every entry in on-disk order as mdir -b" diff "$R/ls.txt" <(mdir -b -i "$work/card32.orig" ::/Music | sed 's|^::/Music/||')

# Root: sort, number, rm; each mounted again at the same point.
for step in sort number rm; do
  check "$step: exit status 0" grep -qx 0 "$R/$step.rc"
  check "$step: mounted again at /media/card32" grep -qx 1 "$R/$step.mount"
done
for step in sort number rm; do
  check "$step: the kernel lists the order an unmounted save gives" diff "$R/$step.songs" "$work/expect.$step"
done
check "run from the card: exit status 1" grep -qx 1 "$R/self.rc"
check "run from the card: told to start it from the computer" grep -q "runs from /media/card32 itself" "$R/self.out"
check "run from the card: nothing changed" diff "$R/self.songs" "$work/expect.number"
check "undo: exit status 0" grep -qx 0 "$R/undo.rc"
check "undo: told what was undone" grep -q "^undone: .*deleted 1" "$R/undo.out"
check "undo: mounted again at /media/card32" grep -qx 1 "$R/undo.mount"
check "undo: the kernel lists the order before the rm" diff "$R/undo.songs" "$work/expect.number"
check "history: three saves, newest first" bash -c "grep -c ': ' '$R/history.out' | grep -qx 3 && head -n 1 '$R/history.out' | grep -q 'deleted 1'"
check "history: the rm is marked undone" bash -c "head -n 1 '$R/history2.out' | grep -q '(undone)'"
check "root card: final order on the image" diff <(image_songs "$work/card32.img" /Music) "$work/expect.number"
check "root card: the deleted song is back with its content" \
  same_content "$work/card32.img" /Music "$(grep 'b\.mp3$' "$work/expect.number")" b.mp3
check "root card: fsck clean, other files unchanged" sound "$work/card32.img"
check "root card: cover unchanged" bash -c "[ \"\$(mtype -i '$work/card32.img' ::/cover.jpg)\" = cover ]"
check "root card: sub-folder kept" bash -c "mdir -b -i '$work/card32.img' ::/Music | grep -q 'Sub/$'"
check "root card: a renamed song keeps its content" \
  same_content "$work/card32.img" /Music "$(grep 'a\.mp3$' "$work/expect.number" | grep -v 'b\.mp3')" a.mp3

# exFAT cards on the kernel's exfat.
check "exfat: root reads the mounted card's device with the engine" grep -q "beside the system's mount" "$R/exsongs.verbose"
check "exfat: songs in on-disk order" diff "$R/exsongs.txt" <("$cli" songs "$work/exroot.orig::/Music")
check "exfat: sort exit status 0" grep -qx 0 "$R/exsort.rc"
check "exfat: mounted again at /media/exroot by the kernel's exfat" grep -qx 1 "$R/exsort.mount"
check "exfat: the kernel lists the order an unmounted save gives" diff "$R/exsort.songs" "$work/exexpect.sort"
check "exfat: the image holds that order" diff <("$cli" songs "$work/exroot.img::/Music") "$work/exexpect.sort"
check "exfat: fsck.exfat clean" fsck.exfat -n "$work/exroot.img"
check "exfat: a sorted song keeps its content" exfat_holds "$work/exroot.img" a.mp3 'song a.mp3 number 3'
check "exfat: the other file keeps its content" exfat_holds "$work/exroot.img" notes.txt 'not a song'
check "exfat anna: lists through readdir in on-disk order" diff "$R/annaex.songs" <("$cli" songs "$work/annaex.orig::/Music")
check "exfat anna: exit status 0" grep -qx 0 "$R/annaex.rc"
check "exfat anna: the new mount point is told" grep -q "mounted again at /media/anna/ANNAEX" "$R/annaex.out"
check "exfat anna: mounted by udisks2 at /media/anna/ANNAEX" grep -q " /media/anna/ANNAEX exfat" "$R/annaex.mount"
check "exfat anna: the image holds the sorted order" diff <("$cli" songs "$work/annaex.img::/Music") "$work/exexpect.sort"
check "exfat anna: fsck.exfat clean" fsck.exfat -n "$work/annaex.img"
check "exfat anna: a sorted song keeps its content" exfat_holds "$work/annaex.img" 2-y.mp3 'song 2-y.mp3 number 5'

# A whole disk whose partition the kernel has mounted: the disk is refused, naming the mount.
check "partition mounted: exit status 1" grep -qx 1 "$R/parted.rc"
check "partition mounted: the mount named" grep -q "its partition 1 is mounted at /media/parted; unmount it first" "$R/parted.out"
check "partition mounted: still mounted" grep -qx 1 "$R/parted.mount"
check "partition mounted: image byte-identical" cmp -s "$work/parted.img" "$work/parted.orig"

# Busy card.
check "busy: exit status 1" grep -qx 1 "$R/busy.rc"
check "busy: the message names the cause" grep -q "in use" "$R/busy.out"
check "busy: still mounted" grep -qx 1 "$R/busy.mount"
check "busy: image byte-identical" cmp -s "$work/busy.img" "$work/busy.orig"

# Desktop users through udisks2 and polkit.
check "anna: exit status 0" grep -qx 0 "$R/anna.rc"
check "anna: the new mount point is told" grep -q "mounted again at /media/anna/ANNACARD" "$R/anna.out"
check "anna: mounted by udisks2 at /media/anna/ANNACARD" grep -q " /media/anna/ANNACARD vfat" "$R/anna.mount"
check "anna: the kernel listed the sorted order" diff "$R/anna.sorted" "$work/expect.sort"
check "anna: her save is in her history" grep -q "5 songs in order" "$R/anna.history"
check "anna: undo exit status 0" grep -qx 0 "$R/anna.undo.rc"
check "anna: mounted again by udisks2 after the undo" grep -q " /media/anna/ANNACARD vfat" "$R/anna.undo.mount"
check "anna: the undo gives the card back byte for byte" cmp "$work/anna.img" "$work/anna.orig"
check "anna: card sound" sound "$work/anna.img"
check "bob: exit status 1" grep -qx 1 "$R/bob.rc"
check "bob: told he is not allowed" grep -q "not allowed to unmount" "$R/bob.out"
check "bob: still mounted" grep -qx 1 "$R/bob.mount"
check "bob: image byte-identical" cmp -s "$work/bob.img" "$work/bob.orig"

check "anna -r: exit status 0" grep -qx 0 "$R/annar.rc"
check "anna -r: the new mount point is told" grep -q "mounted again at /media/anna/ANNAR" "$R/annar.out"
check "anna -r: the root sorted" diff <(image_songs "$work/annar.img" /) <(lines y.mp3 z.mp3)
check "anna -r: the folder after the new mount sorted" diff <(image_songs "$work/annar.img" /Music) "$work/expect.sort"
check "anna -r: card sound" sound "$work/annar.img"

# The stick pulled out during a save.
check "pull: exit status 0" grep -qx 0 "$R/pull.rc"
check "pull: told that the interrupted save was put back" grep -q "was put back" "$R/pull.err"
check "pull: mounted again at /media/pull" grep -qx 1 "$R/pull.mount"
check "pull: the kernel lists the order before that save" diff "$R/pull.songs" <(image_songs "$work/pull.orig" /Music)
check "pull: the card byte for byte as before that save" cmp "$work/pull.img" "$work/pull.orig"

# Another card at the loaded folder's place between loading and saving.
swap_refused() { # name, then where the refusal was decided: "before" (the system's word, nothing unmounted) or "inside" (the save's own reading)
  grep -qx "save: 1 card-changed" "$R/$1.out" || return 1
  if [ "$2" = before ]; then
    grep -q "^error: the card at .* is not the one that was loaded" "$R/$1.out"
  else
    grep -q "^error: the card is not the one that was loaded" "$R/$1.out"
  fi
}
no_mount_events() { # what findmnt --poll printed: nothing, or its heading alone
  [ -e "$1" ] && ! grep -qv '^ACTION' "$1"
}
check "swap as root: listed by the engine" grep -q "^listed by the engine" "$R/swaproot.out"
check "swap as root: refused before unmounting, the card changed" swap_refused swaproot before
check "swap as root: nothing unmounted or mounted meanwhile" no_mount_events "$R/swaproot.events"
check "swap as root: the loaded card byte for byte" cmp "$work/swapa.img" "$work/swapa.orig"
check "swap clone: refused by the save's own reading, the card changed" swap_refused swapclone inside
check "swap clone: mounted again as it was" cmp "$R/swapclone.before" "$R/swapclone.after"
check "swap clone: the clone byte for byte" cmp "$work/swapc.img" "$work/swapc.orig"
check "swap as anna: listed by the system" grep -q "^listed by the system" "$R/swapanna.out"
check "swap as anna: refused before unmounting, the card changed" swap_refused swapanna before
check "swap as anna: nothing unmounted or mounted meanwhile" no_mount_events "$R/swapanna.events"
check "swap as anna: the loaded card byte for byte" cmp "$work/swapd.img" "$work/swapd.orig"
check "swap as root and as anna: the card put in byte for byte" cmp "$work/swapb.img" "$work/swapb.orig"
check "swap stale: listed by the system" grep -q "^listed by the system" "$R/swapstale.out"
check "swap stale: the system still named the loaded card" grep -q "5A5A-0006" "$R/swapstale.udisks"
check "swap stale: refused by the save's own reading, the card changed" swap_refused swapstale inside
check "swap stale: mounted again" bash -c "grep -qx '[1-9]' '$R/swapstale.mount'"
check "swap stale: the loaded card byte for byte" grep -qx 0 "$R/swapstale.cmpf"
check "swap stale: the other card byte for byte" grep -qx 0 "$R/swapstale.cmpg"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the guest's log:"
  tail -n 80 "$R/guest.log"
  for f in "$R"/*.out; do echo "== $f"; cat "$f"; done
  exit 1
fi
echo "all checks passed"
