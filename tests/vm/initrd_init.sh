#!/bin/busybox sh
# /init of the test guest's initrd: loads the drivers, puts an overlay (tmpfs over the host's root,
# shared read-only over 9p) together and switches into it to run the cases script named on the
# kernel command line (kv_cases=...; the kernel hands such words to /init as variables).
/bin/busybox mkdir -p /proc /sys /dev /bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
while read -r m; do insmod "/modules/$m.ko" || echo "kavrin-vm: cannot load $m"; done < /modules.order
mkdir -p /lower /upper /newroot
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose hostroot /lower || { echo "kavrin-vm: no host root"; poweroff -f; }
mount -t tmpfs -o size=512m tmpfs /upper
mkdir -p /upper/up /upper/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/upper/up,workdir=/upper/work /newroot
for d in proc sys dev run tmp kvresults; do mkdir -p "/newroot/$d"; done
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
mount --move /dev /newroot/dev
mount -t tmpfs tmpfs /newroot/run
# /tmp stays the overlay's: the source and build trees may lie under the host's /tmp.
mount -t 9p -o trans=virtio,version=9p2000.L results /newroot/kvresults || echo "kavrin-vm: no results share"
exec switch_root /newroot /bin/sh "$kv_cases"
