#!/bin/sh
# Runs inside the test guest as PID 1 (after switch_root into the overlay of the host's root):
# starts D-Bus, udev, polkit and udisks2, mounts the cards with the kernel's vfat (and exfat) and
# runs the cases. Every result goes to /kvresults (a folder of the host); the host checks the images
# after the guest has powered off. Variables from the kernel command line: kv_cli (kavrin-cli),
# kv_probe (the window probe), kv_swap (the probe of a card swapped before a save).
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 HOME=/root QT_QPA_PLATFORM=offscreen
# Root's save records stay in the guest (the host's home shows through the shared root).
export XDG_DATA_HOME=/var/lib/kavrin-guest-data
mkdir -p "$XDG_DATA_HOME"
R=/kvresults
exec > "$R/guest.log" 2>&1
set -x

finish() {
  sync
  echo done > "$R/finished"
  sync
  echo 1 > /proc/sys/kernel/sysrq
  echo o > /proc/sysrq-trigger
  sleep 30
}

# The desktop users: anna may use udisks2, bob may not.
# Their ids are far from those the host's own accounts use.
echo "anna:x:47001:47001::/tmp/anna:/bin/sh" >> /etc/passwd
echo "bob:x:47002:47002::/tmp/bob:/bin/sh" >> /etc/passwd
echo "anna:x:47001:" >> /etc/group
echo "bob:x:47002:" >> /etc/group
mkdir -p /tmp/anna /tmp/bob /root
chown 47001:47001 /tmp/anna
chown 47002:47002 /tmp/bob
mkdir -p /etc/polkit-1/rules.d
cat > /etc/polkit-1/rules.d/10-kavrin-test.rules <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.udisks2.") == 0) {
        if (subject.user == "anna")
            return polkit.Result.YES;
        if (subject.user == "bob")
            return polkit.Result.NO;
    }
});
RULES

modprobe -a vfat exfat nls_utf8 xhci-pci usb-storage sd_mod loop
mkdir -p /run/dbus /run/udev
dbus-daemon --system --fork
/lib/systemd/systemd-udevd --daemon
udevadm trigger
udevadm settle -t 60
/usr/lib/polkit-1/polkitd --no-debug &
/usr/libexec/udisks2/udisksd --no-debug &
for i in $(seq 1 60); do
  udisksctl status > /dev/null 2>&1 && break
  sleep 1
done
udisksctl status

as_user() { # name command...
  user=$1; shift
  setpriv --reuid="$user" --regid="$user" --clear-groups env HOME="/tmp/$user" XDG_RUNTIME_DIR="/tmp/$user" XDG_DATA_HOME="/tmp/$user/.local/share" "$@"
}

# Discovery and loading: a FAT32 card and a FAT16 card, mounted by the kernel's vfat, an
# unmounted FAT32 USB stick, and an exFAT card mounted by the kernel's exfat.
mkdir -p /media/card32 /media/card16 /media/exroot
mount -t vfat -o utf8 /dev/vda /media/card32
mount -t vfat -o utf8 /dev/vdb /media/card16
mount -t exfat /dev/vdj /media/exroot
"$kv_cli" volumes > "$R/volumes.txt" 2> "$R/volumes.err"
# The FAT16 card: a sub-folder, then the root (its fixed region), each unmounted, written in
# place and mounted again.
for step in sort16 sort16root; do
  [ $step = sort16 ] && target=/media/card16/Music || target=/media/card16
  "$kv_cli" sort "$target" > "$R/$step.out" 2>&1
  echo $? > "$R/$step.rc"
  grep -c "^/dev/vdb /media/card16 vfat" /proc/mounts > "$R/$step.mount"
  "$kv_cli" songs "$target" > "$R/$step.songs" 2>&1
done

# exFAT as root: listed with the engine beside the mount, sorted, mounted again at the same point.
"$kv_cli" songs /media/exroot/Music > "$R/exsongs.txt" 2>&1
"$kv_cli" -v songs /media/exroot/Music > "$R/exsongs.verbose" 2>&1
"$kv_cli" sort /media/exroot/Music > "$R/exsort.out" 2>&1
echo $? > "$R/exsort.rc"
grep -c "^/dev/vdj /media/exroot exfat" /proc/mounts > "$R/exsort.mount"
"$kv_cli" songs /media/exroot/Music > "$R/exsort.songs" 2>&1
umount /media/exroot
# exFAT as a desktop user: she lists through readdir, saves through udisks2.
mkdir -p /mnt/annaex
mount -t exfat -o uid=47001,gid=47001 /dev/vdk /mnt/annaex
as_user anna "$kv_cli" songs /mnt/annaex/Music > "$R/annaex.songs" 2> "$R/annaex.songs.err"
as_user anna "$kv_cli" sort /mnt/annaex/Music > "$R/annaex.out" 2>&1
echo $? > "$R/annaex.rc"
grep "^/dev/vdk " /proc/mounts > "$R/annaex.mount"
udisksctl unmount -b /dev/vdk || umount /dev/vdk
"$kv_cli" songs /media/card32/Music > "$R/songs.txt" 2>&1
"$kv_cli" ls /media/card32/Music > "$R/ls.txt" 2>&1
"$kv_cli" -v songs /media/card32/Music > "$R/songs.verbose" 2>&1

# As root: sort, number and rm, each one unmounting, writing and mounting again.
for step in sort number rm; do
  if [ $step = rm ]; then
    "$kv_cli" rm /media/card32/Music "$(grep 'b\.mp3$' "$R/number.songs")" > "$R/$step.out" 2>&1
  else
    "$kv_cli" $step /media/card32/Music > "$R/$step.out" 2>&1
  fi
  echo $? > "$R/$step.rc"
  grep -c "^/dev/vda /media/card32 vfat" /proc/mounts > "$R/$step.mount"
  "$kv_cli" songs /media/card32/Music > "$R/$step.songs" 2>&1
done
# History and undo on the mounted card: the last save (the rm) undone the way a save is made.
"$kv_cli" history /media/card32/Music > "$R/history.out" 2>&1
"$kv_cli" undo /media/card32/Music > "$R/undo.out" 2>&1
echo $? > "$R/undo.rc"
grep -c "^/dev/vda /media/card32 vfat" /proc/mounts > "$R/undo.mount"
"$kv_cli" songs /media/card32/Music > "$R/undo.songs" 2>&1
"$kv_cli" history /media/card32/Music > "$R/history2.out" 2>&1
# The program carried on the card cannot unmount the card it runs from: told, nothing changed.
cp "$kv_cli" /media/card32/kavrin-cli
/media/card32/kavrin-cli sort /media/card32/Music > "$R/self.out" 2>&1
echo $? > "$R/self.rc"
"$kv_cli" songs /media/card32/Music > "$R/self.songs" 2>&1
rm /media/card32/kavrin-cli
umount /media/card32 /media/card16

# A whole disk (an MBR, one FAT32 partition) whose partition is mounted: the disk itself is not
# written behind the kernel's back.
mkdir -p /media/parted
mount -t vfat -o utf8 /dev/vdp1 /media/parted
"$kv_cli" sort /dev/vdp::/Music > "$R/parted.out" 2>&1
echo $? > "$R/parted.rc"
grep -c "^/dev/vdp1 /media/parted vfat" /proc/mounts > "$R/parted.mount"
umount /media/parted

# A busy card: a program keeps a song open.
mkdir -p /media/busy
mount -t vfat -o utf8,noatime /dev/vdc /media/busy
sleep 600 < /media/busy/Music/a.mp3 &
holder=$!
"$kv_cli" sort /media/busy/Music > "$R/busy.out" 2>&1
echo $? > "$R/busy.rc"
grep -c "^/dev/vdc /media/busy vfat" /proc/mounts > "$R/busy.mount"
kill $holder
wait $holder
umount /media/busy

# A desktop user allowed by polkit: unmounted, opened and mounted again through udisks2 (at
# /media/anna/..., not where root had mounted it).
mkdir -p /mnt/annacard
mount -t vfat -o utf8,uid=47001,gid=47001 /dev/vdd /mnt/annacard
as_user anna "$kv_cli" sort /mnt/annacard/Music > "$R/anna.out" 2>&1
echo $? > "$R/anna.rc"
grep "^/dev/vdd " /proc/mounts > "$R/anna.mount"
as_user anna "$kv_cli" songs /media/anna/ANNACARD/Music > "$R/anna.sorted" 2> "$R/anna.sorted.err"
# She may not read the device: her records are found by what udisks2 tells of the card, and the
# undo goes through udisks2 as the save did.
as_user anna "$kv_cli" history /media/anna/ANNACARD/Music > "$R/anna.history" 2>&1
as_user anna "$kv_cli" undo /media/anna/ANNACARD/Music > "$R/anna.undo" 2>&1
echo $? > "$R/anna.undo.rc"
grep "^/dev/vdd " /proc/mounts > "$R/anna.undo.mount"
udisksctl unmount -b /dev/vdd || umount /dev/vdd
# -r as a desktop user: the first save brings the card back under /media/anna; the folders after
# it are found there.
mkdir -p /mnt/annar
mount -t vfat -o utf8,uid=47001,gid=47001 /dev/vdh /mnt/annar
as_user anna "$kv_cli" sort -r /mnt/annar > "$R/annar.out" 2>&1
echo $? > "$R/annar.rc"
udisksctl unmount -b /dev/vdh || umount /dev/vdh

# A desktop user polkit refuses: nothing changes, the card stays mounted.
mkdir -p /mnt/bobcard
mount -t vfat -o utf8,noatime,uid=47002,gid=47002 /dev/vde /mnt/bobcard
as_user bob "$kv_cli" sort /mnt/bobcard/Music > "$R/bob.out" 2>&1
echo $? > "$R/bob.rc"
grep -c "^/dev/vde /mnt/bobcard vfat" /proc/mounts > "$R/bob.mount"
umount /mnt/bobcard

# A stick pulled out during a save: the record of that save still says it was being written. The
# next command that opens the mounted card unmounts it, puts the save back and mounts it again.
mkdir -p /media/pull
mount -t vfat -o utf8 /dev/vdg /media/pull
"$kv_cli" sort /media/pull/Music > "$R/pull.sort" 2>&1
record=$(ls -t "$XDG_DATA_HOME"/kavrin/undo/*.kvrundo | head -n 1)
printf '\001' | dd of="$record" bs=1 seek=8 conv=notrunc
# The state lies under the header's CRC-32 (of bytes 8-23, at 24): gzip's trailer carries it.
dd if="$record" bs=1 skip=8 count=16 2>/dev/null | gzip -c | tail -c 8 | head -c 4 \
  | dd of="$record" bs=1 seek=24 conv=notrunc
"$kv_cli" songs /media/pull/Music > "$R/pull.songs" 2> "$R/pull.err"
echo $? > "$R/pull.rc"
grep -c "^/dev/vdg /media/pull vfat" /proc/mounts > "$R/pull.mount"
umount /media/pull

# The window: started with no stick (the USB stick is taken away first); one is mounted later and
# its start-up poll must load it.
echo 1 > /sys/block/sda/device/delete
sleep 1
mkdir -p /media/wincard
"$kv_probe" /media/wincard > "$R/window.out" 2>&1 &
probe=$!
sleep 8
mount -t vfat -o utf8 /dev/vdf /media/wincard
wait $probe
echo $? > "$R/window.rc"
umount /media/wincard

# The window as a desktop user: the save and its undo go through udisks2 (the card comes back
# under /media/anna) and the window follows the card there.
mkdir -p /mnt/annawin
mount -t vfat -o utf8,uid=47001,gid=47001 /dev/vdi /mnt/annawin
as_user anna "$kv_probe" /mnt/annawin undo > "$R/annawin.out" 2>&1
echo $? > "$R/annawin.rc"
udisksctl unmount -b /dev/vdi || umount /dev/vdi

# Another card put in at the loaded folder's place between loading and saving. The probe loads
# the folder, says "ready" and saves once its go file exists; meanwhile the card is swapped. The
# save must refuse (the card changed), write to neither card and leave the mount alone.
start_swap_probe() { # name user-or-root folder
  rm -f "/tmp/$1.go"
  if [ "$2" = root ]; then
    "$kv_swap" "$3" "/tmp/$1.go" > "$R/$1.out" 2>&1 &
  else
    as_user "$2" "$kv_swap" "$3" "/tmp/$1.go" > "$R/$1.out" 2>&1 &
  fi
  swap_probe=$!
  for i in $(seq 1 240); do
    grep -q '^ready' "$R/$1.out" && break
    kill -0 $swap_probe 2> /dev/null || break
    sleep 0.5
  done
}
finish_swap_probe() { # name
  touch "/tmp/$1.go"
  wait $swap_probe
  echo $? > "$R/$1.rc"
}
# Every mount and unmount at a mount point while the save runs (the kernel may give a mount made
# again the same id, so the mount table alone cannot tell).
watch_mounts() { # name mount-point
  mount_events=$R/$1.events
  findmnt --poll --mountpoint "$2" -o ACTION,SOURCE > "$mount_events" 2>&1 &
  mount_watch=$!
  sleep 1
}
stop_watching() {
  sleep 1
  kill $mount_watch || echo "the watch had ended" >> "$mount_events"
  wait $mount_watch
}
# As root, listed by the engine: a card with the same label and another serial number is told
# apart by what the system tells of it, before anything is unmounted.
mkdir -p /media/swap
mount -t vfat -o utf8 /dev/vdl /media/swap
start_swap_probe swaproot root /media/swap/Music
umount /media/swap
mount -t vfat -o utf8 /dev/vdm /media/swap
watch_mounts swaproot /media/swap
finish_swap_probe swaproot
stop_watching
umount /media/swap
# A copy of the card's name and serial number on a card of the same size, whose folder stands
# elsewhere: the system cannot tell it apart, the boot record and folder the save reads can.
mount -t vfat -o utf8 /dev/vdl /media/swap
start_swap_probe swapclone root /media/swap/Music
umount /media/swap
mount -t vfat -o utf8 /dev/vdn /media/swap
grep " /media/swap " /proc/mounts > "$R/swapclone.before"
finish_swap_probe swapclone
grep " /media/swap " /proc/mounts > "$R/swapclone.after"
umount /media/swap
# As a desktop user, listed through readdir: another card (another label and serial number).
mkdir -p /mnt/swapanna
mount -t vfat -o utf8,uid=47001,gid=47001 /dev/vdo /mnt/swapanna
start_swap_probe swapanna anna /mnt/swapanna/Music
umount /mnt/swapanna
mount -t vfat -o utf8,uid=47001,gid=47001 /dev/vdm /mnt/swapanna
watch_mounts swapanna /mnt/swapanna
finish_swap_probe swapanna
stop_watching
umount /mnt/swapanna
# As a desktop user, the card behind the same device node swapped while the system's word on it
# lags (udev holds its events back): the system still names the card that was loaded, so only
# the boot record the save reads tells that another card (same label, another serial number) is
# there. The cards are loop devices over copies of two images.
mkdir -p /mnt/swapstale
cp "$R/swapf.img" /tmp/swapf.img
cp "$R/swapg.img" /tmp/swapg.img
loop=$(losetup -f --show /tmp/swapf.img)
udevadm settle -t 60
mount -t vfat -o utf8,uid=47001,gid=47001 "$loop" /mnt/swapstale
start_swap_probe swapstale anna /mnt/swapstale/Music
umount /mnt/swapstale
udevadm control --stop-exec-queue
losetup -d "$loop"
losetup "$loop" /tmp/swapg.img
mount -t vfat -o utf8,uid=47001,gid=47001 "$loop" /mnt/swapstale
udisksctl info -b "$loop" | grep IdUUID > "$R/swapstale.udisks"
finish_swap_probe swapstale
grep -c "^$loop " /proc/mounts > "$R/swapstale.mount"
udevadm control --start-exec-queue
udevadm settle -t 60
for point in $(grep "^$loop " /proc/mounts | cut -d' ' -f2); do umount "$point"; done
losetup -d "$loop"
cmp /tmp/swapf.img "$R/swapf.img" > "$R/swapstale.cmpf" 2>&1
echo $? >> "$R/swapstale.cmpf"
cmp /tmp/swapg.img "$R/swapg.img" > "$R/swapstale.cmpg" 2>&1
echo $? >> "$R/swapstale.cmpg"

finish
