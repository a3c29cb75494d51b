#!/usr/bin/env bash
# Builds the test guest's initrd: busybox, the kernel modules for virtio disks, vfat and 9p, and
# initrd_init.sh as /init. Usage: make_initrd.sh KERNEL_VERSION OUTPUT
set -euo pipefail
version=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
moddir=/lib/modules/$version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/modules"
cp /bin/busybox "$work/bin/busybox"
cp "$here/initrd_init.sh" "$work/init"
chmod 755 "$work/init"
# In the order modules.dep needs them.
for m in virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_blk \
         fat vfat msdos nls_cp437 nls_ascii nls_utf8 nls_iso8859-1 \
         9pnet 9pnet_virtio netfs fscache 9p overlay; do
  f=$(find "$moddir/kernel" -name "$m.ko" -o -name "$m.ko.xz" | head -n1)
  if [ -z "$f" ]; then
    echo "module $m is built in or missing" >&2
    continue
  fi
  case $f in
    *.xz) xz -dc "$f" > "$work/modules/$m.ko" ;;
    *) cp "$f" "$work/modules/$m.ko" ;;
  esac
  echo "$m" >> "$work/modules.order"
done
(cd "$work" && find . | cpio -o -H newc --quiet | gzip -1) > "$out"
