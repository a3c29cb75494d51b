#!/usr/bin/env bash
# The bash completion of kavrin-cli, driven as bash drives it (COMP_WORDS split at the word breaks
# as readline splits them), against a real FAT32 image made by mkfs.fat and filled with mtools.
# Usage: completion_test.sh KAVRIN_CLI COMPLETION_FILE
set -uo pipefail
cli=$1
completion=$2
export MTOOLS_SKIP_CHECK=1

bash_completion=/usr/share/bash-completion/bash_completion
[[ -r $bash_completion ]] || { echo "FAIL: $bash_completion is missing (package bash-completion)"; exit 1; }
# shellcheck disable=SC1090
source "$bash_completion"
# shellcheck disable=SC1090
source "$completion"
# Outside a real completion compopt refuses to run; what it would set does not change COMPREPLY.
compopt() { :; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/files" "$work/files/dir"
cd "$work/files" || exit 1
# kavrin-cli found on PATH as "kavrin-cli"; "volumes" answered by the test where it says so.
cat > "$work/bin/kavrin-cli" <<EOF
#!/bin/sh
if [ "\$1" = volumes ] && [ -n "\${FAKE_VOLUMES:-}" ]; then
    [ "\$FAKE_VOLUMES" = absent ] && { echo "kavrin-cli: unknown command volumes" >&2; exit 2; }
    printf '%s\n' "\$FAKE_VOLUMES"
    exit 0
fi
exec "$cli" "\$@"
EOF
chmod +x "$work/bin/kavrin-cli"
export PATH=$work/bin:$PATH

truncate -s 64M card.img && mkfs.fat -F 32 card.img >/dev/null || exit 1
echo song > song
mmd -i card.img "::/Sub Folder" "::/Sub Folder/Deep" ::/Music
mcopy -i card.img song "::/Sub Folder/a b.mp3"
mcopy -i card.img song "::/Sub Folder/another.mp3"
mcopy -i card.img song "::/Sub Folder/cover.jpg"
mcopy -i card.img song ::/top.mp3
touch other.IMG notes.txt road.m3u8 old.M3U radio.pls

failures=0
# complete EXPECTED WORD...: completes the last WORD; EXPECTED is the replies, each in <>, sorted.
complete_is()
{
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE=$(printf '%s ' "$@")
    COMP_LINE=${COMP_LINE% }
    COMP_LINE=${COMP_LINE// :: /::}
    COMP_LINE=${COMP_LINE//:: /::}
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _kavrin_cli kavrin-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '<%s>\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr -d '\n')
    [[ ${#COMPREPLY[@]} -eq 0 ]] && got=''
    if [[ $got != "$expected" ]]; then
        echo "FAIL: completing '$COMP_LINE': expected $expected, got $got"
        failures=$((failures + 1))
    fi
}

# Commands and options as "kavrin-cli --help" lists them.
commands=$("$cli" --help | awk '/^Commands:/ { on = 1; next } /^$/ { on = 0 } on && /^  [^ ]/ { print $1 }' |
    LC_ALL=C sort | sed 's/.*/<&>/' | tr -d '\n')
[[ $commands == *"<songs>"* && $commands == *"<rm>"* ]] || { echo "FAIL: no commands in the usage: $commands"; exit 1; }
complete_is "$commands" kavrin-cli ""
complete_is "<songs><sort>" kavrin-cli so
complete_is "<songs><sort>" kavrin-cli -v --dry-run so
complete_is "<--dry-run>" kavrin-cli --dr
complete_is "<history>" kavrin-cli -r hi
complete_is "<--help>" kavrin-cli songs --he
complete_is "<--version>" kavrin-cli --help --v
options=$("$cli" --help | awk '/^Options:/ { on = 1; next } /^$/ { on = 0 }
    on && /^  -/ { gsub(/,/, " "); for (i = 1; i <= NF && $i ~ /^-/; i++) print $i }' |
    LC_ALL=C sort | sed 's/.*/<&>/' | tr -d '\n')
[[ $options == *"<--help>"* && $options == *"<-v>"* ]] || { echo "FAIL: no options in the usage: $options"; exit 1; }
complete_is "$options" kavrin-cli -

# TARGET: image files and folders, and the volumes "kavrin-cli volumes" lists (device and, when
# mounted, mount point); its absence or failure leaves the files.
complete_is "<card.img><dir><other.IMG>" kavrin-cli songs ""
complete_is "<card.img><dir><other.IMG>" kavrin-cli playlist -r ""
FAKE_VOLUMES=absent complete_is "<card.img><dir><other.IMG>" kavrin-cli songs ""
complete_is "<card.img><dir><other.IMG>" kavrin-cli playlist -r ""
FAKE_VOLUMES=$'/dev/sdz1\t/media/anna/CARSTICK\tCARSTICK\t1234-ABCD\t8004304896\tFAT32\n/dev/sdy1\t-\t-\t0000-0001\t1000\texFAT' \
    complete_is "</dev/sdy1></dev/sdz1></media/anna/CARSTICK><card.img><dir><other.IMG>" kavrin-cli songs ""
FAKE_VOLUMES=$'/dev/sdz1\t/media/anna/CARSTICK\tCARSTICK\t1234-ABCD\t8004304896\tFAT32' \
    complete_is "</dev/sdz1>" kavrin-cli -v sort --by name /dev/sd
complete_is "<card.img>" kavrin-cli order ca
complete_is "<card.img>" kavrin-cli sort --by natural ca
complete_is "<date-old><date>" kavrin-cli sort --by da
complete_is "" kavrin-cli --by=name sort card.img ""
complete_is "" kavrin-cli volumes ""

# IMAGE::/folder: the folders inside the image, read with the tool (readline breaks words at ':').
complete_is "</Music/></Sub\\ Folder/>" kavrin-cli songs card.img :: /
complete_is "</Sub\\ Folder/>" kavrin-cli songs card.img :: /S
complete_is "</Sub\\ Folder/Deep/>" kavrin-cli songs card.img :: '/Sub\ Folder/'
complete_is "" kavrin-cli songs missing.img :: /

# DISK@N: the partitions of a whole-disk image that hold a volume.
truncate -s 100M disk.img &&
    printf 'label: dos\nstart=2048, size=81920, type=c\nstart=83968, size=20480, type=83\nstart=104448, size=81920, type=c\n' |
    sfdisk -q disk.img && mkfs.fat -F 32 -s 1 --offset 2048 disk.img 40960 >/dev/null 2>&1 &&
    mkfs.fat -F 32 -s 1 --offset 104448 disk.img 40960 >/dev/null 2>&1 || exit 1
mcopy -i disk.img@@1048576 song ::/one.mp3
complete_is "<disk.img@1><disk.img@3>" kavrin-cli songs disk.img@
complete_is "<disk.img@3>" kavrin-cli songs disk.img@3
complete_is "<one.mp3>" kavrin-cli rm disk.img@1 :: / ""

# NAMEs of order and rm: the songs of the TARGET folder (order: its sub-folders too), also when
# TARGET was quoted.
complete_is "<Deep/><a b.mp3><another.mp3>" kavrin-cli order card.img :: '/Sub\ Folder' ""
complete_is "<Deep/>" kavrin-cli order card.img :: '/Sub\ Folder' D
complete_is "<a b.mp3><another.mp3>" kavrin-cli rm "'card.img::/Sub Folder'" a
complete_is "<a b.mp3>" kavrin-cli rm card.img :: '/Sub\ Folder' 'a\ '
complete_is "<Music/><Sub Folder/><top.mp3>" kavrin-cli -- order card.img ""
complete_is "" kavrin-cli songs card.img ""

# order --playlist FILE: playlists and folders; TARGET after it, and no NAMEs.
complete_is "<dir><old.M3U><radio.pls><road.m3u8>" kavrin-cli order --playlist ""
complete_is "<road.m3u8>" kavrin-cli order --playlist ro
complete_is "<card.img>" kavrin-cli order --playlist road.m3u8 ca
complete_is "" kavrin-cli order --playlist road.m3u8 card.img ""
complete_is "" kavrin-cli order --playlist=road.m3u8 card.img ""

if ((failures)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases passed"
