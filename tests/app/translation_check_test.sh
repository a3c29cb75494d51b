#!/bin/sh
# The build's translation check: it fails on a translation file with unfinished, empty or still
# Chinese translations and names each of those texts with its context; finished and vanished
# texts pass.
# Usage: translation_check_test.sh KAVRIN_TSCHECK FIXTURE_TS
set -u
check=$1 fixture=$2
out=$("$check" "$fixture" kavrin_en.ts 2>&1)
rc=$?
fail() { echo "FAIL: $*"; echo "--- output:"; echo "$out"; exit 1; }
[ "$rc" -eq 1 ] || fail "exit status $rc, wanted 1"
for want in 'MainWindow: "重新读取"' 'MainWindow: "<b>%1</b> 首歌"' 'MainWindow: "关于" -> "关于 About"' \
            'MusicListForm: "播放"' 'target kavrin_ts_update' 'in kavrin_en.ts'; do
  printf '%s\n' "$out" | grep -qF -- "$want" || fail "no line with: $want"
done
for unwanted in '"保存"' '旧的文字'; do
  printf '%s\n' "$out" | grep -qF -- "$unwanted" && fail "names a text that is fine: $unwanted"
done
# Only finished (and vanished) texts: passes silently.
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
cat > "$tmp" <<'TS'
<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>旧的文字</source>
        <translation type="vanished"></translation>
    </message>
</context>
</TS>
TS
out=$("$check" "$tmp" kavrin_en.ts 2>&1)
rc=$?
[ "$rc" -eq 0 ] && [ -z "$out" ] || fail "a file of finished translations: status $rc"
echo "ok"
