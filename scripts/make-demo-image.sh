#!/usr/bin/env bash
# Makes demo/card.img, a FAT32 card image for the demo, unless it exists: about 40 short tones
# (sox) with Latin and Chinese names, some with number prefixes, copied in a shuffled order, a
# cover picture, a text file, a sub-folder and a deleted entry. Everything is written with mtools.
# Usage: scripts/make-demo-image.sh [IMAGE]   (default demo/card.img)
set -euo pipefail
cd "$(dirname "$0")/.."
IMG=${1:-demo/card.img}
if [ -e "$IMG" ]; then
  echo "$IMG exists"
  exit 0
fi
for tool in sox mkfs.fat mcopy mmd mdel; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

mkdir -p "$(dirname "$IMG")"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
TMPIMG="$WORK/card.img"

truncate -s 48M "$TMPIMG"
mkfs.fat -F 32 -s 1 -n KAVRIN -i 4B41564E "$TMPIMG" >/dev/null

# Song names: Latin and Chinese, some numbered; the ending picks the format sox writes.
SONGS=(
  "Morning Light.wav" "Blue Harbour.flac" "03-Evening Rain.ogg" "1-晴天.wav" "月亮代表我的心.flac"
  "青花瓷.ogg" "12 Northern Road.wav" "Autumn Leaves.flac" "07_稻香.ogg" "夜曲.wav"
  "Slow River.ogg" "02 - Paper Boats.flac" "小幸运.wav" "Highway Song.ogg" "10-七里香.flac"
  "Lantern.wav" "后来.ogg" "Quiet Street.flac" "05.Sunday.wav" "海阔天空.ogg"
  "Cedar Hill.flac" "光辉岁月.wav" "Window Seat.ogg" "9-Tide.flac" "童话.wav"
  "Long Drive Home.ogg" "遇见.flac" "Clockwork.wav" "平凡之路.ogg" "Small Hours.flac"
  "4-Silver Line.wav" "传奇.ogg" "Open Fields.flac" "南山南.wav" "Harbour Lights.ogg"
  "成都.flac" "First Snow.wav" "11 晚风.ogg" "Echo Valley.flac" "Last Train.wav"
)
i=0
for name in "${SONGS[@]}"; do
  i=$((i + 1))
  freq=$((220 + i * 20))
  # 1.5 seconds of a tone, fading out; 8 kHz mono keeps the card small.
  sox -n -r 8000 -c 1 "$WORK/$name" synth 1.5 sine "$freq" fade 0 1.5 0.3
done

# A tiny baseline JPEG (8x8 grey) for the cover.
printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00' > "$WORK/cover.jpg"
{ printf '\xff\xdb\x00\x43\x00'; for _ in $(seq 64); do printf '\x01'; done; } >> "$WORK/cover.jpg"
printf '\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00' >> "$WORK/cover.jpg"
printf '\xff\xc4\x00\x14\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >> "$WORK/cover.jpg"
printf '\xff\xc4\x00\x14\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >> "$WORK/cover.jpg"
printf '\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x3f\xff\xd9' >> "$WORK/cover.jpg"
printf 'Kavrin demo card\r\nTones made with sox for trying the song order.\r\n' > "$WORK/readme.txt"

# Shuffled, but the same every time.
mapfile -t ORDER < <(printf '%s\n' "${SONGS[@]}" | shuf --random-source=<(yes kavrin))

put() { mcopy -i "$TMPIMG" "$WORK/$1" "::/$2"; }
half=$(( ${#ORDER[@]} / 2 ))
put "${ORDER[0]}" "${ORDER[0]}"
put cover.jpg cover.jpg
# A file that is deleted below leaves deleted entries between live ones.
put "${ORDER[1]}" "old-take.wav"
for ((k = 1; k < half; k++)); do put "${ORDER[k]}" "${ORDER[k]}"; done
mmd -i "$TMPIMG" "::/Live 现场"
put readme.txt readme.txt
for ((k = half; k < ${#ORDER[@]}; k++)); do put "${ORDER[k]}" "${ORDER[k]}"; done
# Deleted last, so that no later copy reuses its slots: they stay as deleted entries.
mdel -i "$TMPIMG" "::/old-take.wav"
# The sub-folder gets a few songs of its own.
for k in 0 1 2; do put "${ORDER[k]}" "Live 现场/live-${ORDER[k]}"; done

mv "$TMPIMG" "$IMG"
echo "made $IMG"
