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
        <source>重新读取</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt; 首歌</source>
        <translation></translation>
    </message>
    <message>
        <source>关于</source>
        <translation>关于 About</translation>
    </message>
    <message>
        <source>旧的文字</source>
        <translation type="vanished"></translation>
    </message>
</context>
<context>
    <name>MusicListForm</name>
    <message>
        <source>播放</source>
        <translation type="unfinished">Play</translation>
    </message>
</context>
</TS>
