#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run again.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5test5 libqt5dbus5 libqt5network5
  qttools5-dev qttools5-dev-tools libqt5svg5-dev
  libjsoncpp-dev libcpp-httplib-dev libssl-dev zlib1g-dev liblz4-dev libjpeg62-turbo-dev
  libgtest-dev googletest
  dosfstools mtools util-linux fdisk strace
  exfatprogs exfat-fuse
  groff-base bash-completion
  dpkg-dev file lintian
  xvfb xauth xdotool fonts-wqy-microhei
  desktop-file-utils appstream
  sox
  libtag1-dev libsox-fmt-mp3 id3v2 flac
  libsystemd-dev e2fsprogs kmod
  # INITRD=No below: the guest boots the kernel with its own small initrd, not the system's.
  # A real vfat kernel in a qemu guest for the mounted-stick tests (tests/vm), with the desktop's
  # own disk services: udev, D-Bus, polkit, udisks2.
  qemu-system-x86 linux-image-amd64 busybox-static cpio udev dbus polkitd udisks2
  # The Windows programs: mingw-w64 cross compilers (posix threads), zlib for Windows, and Wine
  # to run the cross-built tests; zip for the Windows package.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  libutfcpp-dev
  wine wine64 zip
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive INITRD=No apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
