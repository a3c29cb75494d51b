<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Kavrin(Trevando)    </source>
        <translation>Kavrin (Trevando)    </translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600;&quot;&gt;Kavrin&lt;/span&gt;可以调整U盘(FAT32格式)里歌曲、视频文件的默认顺序。针对很多播放器上不支持按照文件名顺序播放的情况下，本软件可以修改歌曲、视频的播放顺序。对于有排序功能的播放器，使用本软件也可以很方便重新定义顺序。&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600;&quot;&gt;使用场景：&lt;/span&gt;广场舞播放器、车载播放器、便携播放器等等&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600;&quot;&gt;提示：&lt;/span&gt;&lt;span style=&quot; color:#0055ff;&quot;&gt;可以将本软件放到U盘中，使用更便捷&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600;&quot;&gt;Kavrin&lt;/span&gt; changes the default order of the songs and videos on a USB stick (FAT32). Many players cannot play files in the order of their names; this program changes the order in which songs and videos are played. On players that can sort, it is also an easy way to define your own order.&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600;&quot;&gt;Made for: &lt;/span&gt;dance players, car stereos, portable players and the like&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600;&quot;&gt;Tip: &lt;/span&gt;&lt;span style=&quot; color:#0055ff;&quot;&gt;keep this program on the USB stick itself, to have it at hand&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>版本：</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>作者：</source>
        <translation>Author:</translation>
    </message>
    <message>
        <source>Kavrin 开发组</source>
        <translation>The Kavrin developers</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source> 访问官方网站 </source>
        <translation> Visit the official web site </translation>
    </message>
    <message>
        <source>等待检查新版本</source>
        <translation>Waiting to check for a new version</translation>
    </message>
    <message>
        <source>检查新版本中...</source>
        <translation>Checking for a new version...</translation>
    </message>
    <message>
        <source>检查新版版本失败!</source>
        <translation>Checking for a new version failed!</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;下载新版本:%2&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt;Download the new version: %2&lt;/a&gt;</translation>
    </message>
    <message>
        <source>当前是最新版本</source>
        <translation>This is the latest version</translation>
    </message>
    <message>
        <source>是否打开日志记录</source>
        <translation>Switch on logging?</translation>
    </message>
    <message>
        <source>是否打开日志记录的功能？打开后将在本软件所在的目录中生成log文件夹。</source>
        <translation>Switch on logging? A folder &quot;log&quot; will be created in the folder this program was started from.</translation>
    </message>
    <message>
        <source>打开日志记录</source>
        <translation>Switch on logging</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>下载新版本:%1</source>
        <translation>Download the new version: %1</translation>
    </message>
    <message>
        <source>Kavrin 图标</source>
        <translation>Kavrin icon</translation>
    </message>
    <message>
        <source>本软件的图标</source>
        <translation>The program&apos;s icon</translation>
    </message>
    <message>
        <source>新版本</source>
        <translation>New version</translation>
    </message>
    <message>
        <source>检查新版本的结果；有新版本时是下载链接</source>
        <translation>The result of the check for a new version; a download link when there is one</translation>
    </message>
    <message>
        <source>访问官方网站</source>
        <translation>Visit the official web site</translation>
    </message>
    <message>
        <source>在浏览器中打开官方网站</source>
        <translation>Opens the official web site in the browser</translation>
    </message>
    <message>
        <source>关闭这个窗口（Esc）</source>
        <translation>Close this window (Esc)</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>隐藏详细信息…</source>
        <translation>Hide Details…</translation>
    </message>
    <message>
        <source>显示详细信息…</source>
        <translation>Show Details…</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>此卡的目录有损坏，保存可能使损坏扩大，所以只能查看，不能保存。</source>
        <translation>The folder on this card is damaged. A save could make the damage worse, so the songs can only be looked at, not saved.</translation>
    </message>
    <message>
        <source>处理方法：先把卡上的文件复制到电脑上备份，再用系统的磁盘工具检查并修复此卡，或在卸载后运行：%1。修复后重新读取。</source>
        <translation>What to do: copy the card&apos;s files to the computer first, then check and repair the card with the system&apos;s disk tool, or unmount it and run: %1. Then read the card again.</translation>
    </message>
    <message>
        <source>（U盘的设备名）</source>
        <translation>(the card&apos;s device)</translation>
    </message>
    <message>
        <source>检查结果：</source>
        <translation>What the check found:</translation>
    </message>
    <message>
        <source>映像文件“%1”是只读的，不能保存。</source>
        <translation>The image file “%1” is read-only: it cannot be saved.</translation>
    </message>
    <message>
        <source>处理方法：给这个文件加上写权限（例如 chmod u+w），或把它复制到可写的地方，然后重新读取。</source>
        <translation>What to do: give the file write permission (for example chmod u+w), or copy it to a place you can write, then read it again.</translation>
    </message>
    <message>
        <source>不能保存</source>
        <translation>Cannot save</translation>
    </message>
    <message>
        <source>这个目录中没有歌曲，没有需要保存的内容。</source>
        <translation>This folder has no songs: there is nothing to save.</translation>
    </message>
    <message>
        <source>保存会做什么，见详细信息。</source>
        <translation>What the save does is in the details.</translation>
    </message>
    <message>
        <source>歌曲的播放顺序会改变。</source>
        <translation>The playing order changes.</translation>
    </message>
    <message>
        <source>歌曲的播放顺序不变。</source>
        <translation>The playing order stays as it is.</translation>
    </message>
    <message>
        <source>删除 %1 首歌曲：</source>
        <translation>Deletes %1 song(s):</translation>
    </message>
    <message>
        <source>改名 %1 个文件：</source>
        <translation>Renames %1 file(s):</translation>
    </message>
    <message>
        <source>删除 %1 个不是歌曲的文件：</source>
        <translation>Deletes %1 file(s) that are not songs:</translation>
    </message>
    <message>
        <source>不删除、不改名任何文件。</source>
        <translation>No file is deleted or renamed.</translation>
    </message>
    <message>
        <source>Kavrin（Trevando）</source>
        <translation>Kavrin (Trevando)</translation>
    </message>
    <message>
        <source>请选择歌曲所在的U盘或SD卡的目录...</source>
        <translation>Choose the folder of the songs on the USB stick or SD card...</translation>
    </message>
    <message>
        <source>选择目录</source>
        <translation>Choose folder</translation>
    </message>
    <message>
        <source>重新读取</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>文件名加序号</source>
        <translation>Add numbers</translation>
    </message>
    <message>
        <source>去掉序号</source>
        <translation>Remove numbers</translation>
    </message>
    <message>
        <source>按文件名排序</source>
        <translation>Sort by name</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>当前U盘歌曲：</source>
        <translation>Songs on the stick:</translation>
    </message>
    <message>
        <source>没有找到任何歌曲文件!</source>
        <translation>No song files found!</translation>
    </message>
    <message>
        <source>前置列表：</source>
        <translation>Play first:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;请用&lt;span style=&quot; color:#ff0000;&quot;&gt;鼠标拖动&lt;/span&gt;歌曲进行调整顺序，然后点击“&lt;span style=&quot; color:#ff0000;&quot;&gt;保存&lt;/span&gt;”按钮&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; color:#ff0000;&quot;&gt;Drag&lt;/span&gt; the songs with the mouse to change their order, then click &quot;&lt;span style=&quot; color:#ff0000;&quot;&gt;Save&lt;/span&gt;&quot;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source> 当前版本过低，请下载新版本 </source>
        <translation> This version is too old, please download the new version </translation>
    </message>
    <message>
        <source>请插入U盘</source>
        <translation>Insert a USB stick</translation>
    </message>
    <message>
        <source>没有检测到任何U盘，请插入U盘！</source>
        <translation>No USB stick was found. Please insert a USB stick!</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>更多排序方式</source>
        <translation>More ways to sort</translation>
    </message>
    <message>
        <source>按文件名自然排序（数字按大小）</source>
        <translation>Sort by name, naturally (numbers by value)</translation>
    </message>
    <message>
        <source>按拼音排序</source>
        <translation>Sort by pinyin</translation>
    </message>
    <message>
        <source>按专辑曲目排序（标签）</source>
        <translation>Sort by album and track (tags)</translation>
    </message>
    <message>
        <source>按歌手、专辑排序（标签）</source>
        <translation>Sort by artist and album (tags)</translation>
    </message>
    <message>
        <source>按修改时间排序（最新在前）</source>
        <translation>Sort by modification time (newest first)</translation>
    </message>
    <message>
        <source>按修改时间排序（最早在前）</source>
        <translation>Sort by modification time (oldest first)</translation>
    </message>
    <message>
        <source>随机排序...</source>
        <translation>Shuffle...</translation>
    </message>
    <message>
        <source>倒序</source>
        <translation>Reverse</translation>
    </message>
    <message>
        <source>随机排序</source>
        <translation>Shuffle</translation>
    </message>
    <message>
        <source>随机编号（输入以前用过的编号可得到同样的顺序）：</source>
        <translation>Shuffle number (a number used before gives the same order again):</translation>
    </message>
    <message>
        <source>随机编号只能由数字组成。</source>
        <translation>The shuffle number must be made of digits only.</translation>
    </message>
    <message>
        <source>正在读取歌曲标签...</source>
        <translation>Reading the songs&apos; tags...</translation>
    </message>
    <message>
        <source>正在读取文件时间...</source>
        <translation>Reading the files&apos; times...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>Sort</translation>
    </message>
    <message>
        <source>无法读取歌曲信息：%1</source>
        <translation>Cannot read the songs&apos; information: %1</translation>
    </message>
    <message>
        <source>随机排序...（上次的随机编号：%1）</source>
        <translation>Shuffle... (last shuffle number: %1)</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>Reading failed</translation>
    </message>
    <message>
        <source>此卡已损坏，只能查看，不能保存：</source>
        <translation>This card is damaged; it can only be viewed, not saved: </translation>
    </message>
    <message>
        <source>此卡有损坏：</source>
        <translation>This card is damaged: </translation>
    </message>
    <message>
        <source>读取U盘、SD卡失败!</source>
        <translation>Reading the USB stick or SD card failed!</translation>
    </message>
    <message>
        <source>正在保存到U盘...</source>
        <translation>Saving to the USB stick...</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>正在读取U盘...</source>
        <translation>Reading the USB stick...</translation>
    </message>
    <message>
        <source>请选择U盘或SD卡目录</source>
        <translation>Choose a folder on the USB stick or SD card</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>目录不合法！请选择U盘或SD卡的目录。</source>
        <translation>Not a usable folder! Choose a folder on a USB stick or SD card.</translation>
    </message>
    <message>
        <source>无法读取该磁盘的类型：</source>
        <translation>Cannot read the type of this disk: </translation>
    </message>
    <message>
        <source>确定要重新读取U盘吗? </source>
        <translation>Read the USB stick again? </translation>
    </message>
    <message>
        <source>请先读取U盘！</source>
        <translation>Load a USB stick first!</translation>
    </message>
    <message>
        <source>还没有读取U盘，请先读取U盘！</source>
        <translation>No USB stick has been read yet. Please load a USB stick first!</translation>
    </message>
    <message>
        <source>确定要将歌曲顺序保存到U盘吗? </source>
        <translation>Save the order of the songs to the USB stick? </translation>
    </message>
    <message>
        <source>保存到U盘</source>
        <translation>Save to the stick</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Saving failed</translation>
    </message>
    <message>
        <source>保存失败！</source>
        <translation>Saving failed!</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>U盘文件顺序保存成功！</source>
        <translation>The order of the files on the USB stick was saved!</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt; 当前版本过低，请下载新版本:%1 &lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt; This version is too old, please download the new version: %1 &lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;font color=&quot;red&quot;&gt;当前版本已过时，不建议继续使用！&lt;br/&gt;为了更好的稳定性，请下载最新版本。&lt;/font&gt;&lt;br/&gt;下载地址: &lt;a href=&quot;%1&quot;&gt;%1 &lt;/a&gt;</source>
        <translation>&lt;font color=&quot;red&quot;&gt;This version is out of date and should no longer be used!&lt;br/&gt;For better stability, please download the latest version.&lt;/font&gt;&lt;br/&gt;Download: &lt;a href=&quot;%1&quot;&gt;%1 &lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;font color=&quot;red&quot;&gt;当前版本已过时，不建议继续使用！&lt;br/&gt;为了更好的稳定性，请下载最新版本。&lt;/font&gt;&lt;br/&gt;下载地址: %1</source>
        <translation>&lt;font color=&quot;red&quot;&gt;This version is out of date and should no longer be used!&lt;br/&gt;For better stability, please download the latest version.&lt;/font&gt;&lt;br/&gt;Download: %1</translation>
    </message>
    <message>
        <source>版本过期了</source>
        <translation>Version out of date</translation>
    </message>
    <message>
        <source>退出软件</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>同时删除 %1 个不是歌曲的文件（“._”文件、.DS_Store 等）。</source>
        <translation>Also delete %1 files that are not songs (&quot;._&quot; files, .DS_Store and the like).</translation>
    </message>
    <message>
        <source> 当前版本过低，请下载新版本:%1 </source>
        <translation> This version is too old, please download the new version: %1 </translation>
    </message>
    <message>
        <source>撤销保存</source>
        <translation>Undo save</translation>
    </message>
    <message>
        <source>把U盘恢复到上一次保存之前的样子</source>
        <translation>Put the USB stick back as it was before the last save</translation>
    </message>
    <message>
        <source>保存时删除这些文件</source>
        <translation>Delete these files when saving</translation>
    </message>
    <message>
        <source>另有 %1 个不是歌曲的文件（苹果电脑留下的“._”文件、.DS_Store、Thumbs.db、desktop.ini），车载音响会把它们当作无法播放的歌曲列出，上面的列表不显示它们。</source>
        <translation>There are %1 more files that are not songs (&quot;._&quot; files left by Apple computers, .DS_Store, Thumbs.db, desktop.ini); car stereos list them as songs they cannot play. The list above does not show them.</translation>
    </message>
    <message>
        <source>上一次保存没有完成（程序被关闭或U盘被拔出），已先把U盘恢复到那次保存之前的样子：</source>
        <translation>The last save did not finish (the program was closed or the USB stick pulled out); the stick has first been put back as it was before that save:</translation>
    </message>
    <message>
        <source>这张U盘没有可以撤销的保存。</source>
        <translation>This USB stick has no save that can be undone.</translation>
    </message>
    <message>
        <source>无法撤销</source>
        <translation>Cannot undo</translation>
    </message>
    <message>
        <source>上一次保存之后U盘又被改动过（又保存过，或复制过文件），撤销会丢掉这些改动，所以没有撤销，U盘上什么都没有写。</source>
        <translation>The USB stick was changed after the last save (saved again, or files were copied); undoing would lose those changes, so nothing was undone and nothing was written to the stick.</translation>
    </message>
    <message>
        <source>读取保存记录或U盘失败：</source>
        <translation>Reading the save record or the USB stick failed: </translation>
    </message>
    <message>
        <source>确定要撤销这次保存，把U盘恢复到它之前的样子吗？</source>
        <translation>Undo this save and put the USB stick back as it was before it?</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>撤销失败</source>
        <translation>Undo failed</translation>
    </message>
    <message>
        <source>撤销失败：</source>
        <translation>Undo failed: </translation>
    </message>
    <message>
        <source>撤销成功</source>
        <translation>Undone</translation>
    </message>
    <message>
        <source>已撤销这次保存：</source>
        <translation>This save was undone:</translation>
    </message>
    <message>
        <source>请选择U盘或SD卡的映像文件</source>
        <translation>Choose an image file of a USB stick or SD card</translation>
    </message>
    <message>
        <source>映像文件 (*.img *.bin *.raw *.iso);;所有文件 (*)</source>
        <translation>Image files (*.img *.bin *.raw *.iso);;All files (*)</translation>
    </message>
    <message>
        <source>分区 %1：%2，%3 MiB</source>
        <translation>Partition %1: %2, %3 MiB</translation>
    </message>
    <message>
        <source>此映像有多个分区，请选择一个：</source>
        <translation>This image has several partitions; choose one:</translation>
    </message>
    <message>
        <source>保存时U盘会先被卸载，系统可能会要求输入管理员密码。</source>
        <translation>The USB stick is unmounted for the save; the system may ask for an administrator password.</translation>
    </message>
    <message>
        <source>保存时要锁定U盘，这需要管理员权限：请以“以管理员身份运行”启动本程序。</source>
        <translation>The save locks the USB stick, which needs administrator rights: start this program with “Run as administrator”.</translation>
    </message>
    <message>
        <source>撤销时要锁定U盘，这需要管理员权限：请以“以管理员身份运行”启动本程序。</source>
        <translation>The undo locks the USB stick, which needs administrator rights: start this program with “Run as administrator”.</translation>
    </message>
    <message>
        <source>撤销时U盘会先被卸载，系统可能会要求输入管理员密码。</source>
        <translation>The USB stick is unmounted for the undo; the system may ask for an administrator password.</translation>
    </message>
    <message>
        <source>U盘正在被其他程序使用，无法卸载，U盘上的文件没有任何改变。请关闭正在使用U盘上文件或文件夹的程序（播放器、文件管理器、终端窗口等），然后重新保存。</source>
        <translation>The USB stick is in use by another program and cannot be unmounted; nothing on the stick was changed. Close the programs that use files or folders on the stick (players, file managers, terminal windows and the like), then save again.</translation>
    </message>
    <message>
        <source>U盘已重新挂载到：%1</source>
        <translation>The USB stick is mounted again at: %1</translation>
    </message>
    <message>
        <source>文件系统：%1</source>
        <translation>File system: %1</translation>
    </message>
    <message>
        <source>该磁盘(%1)不是FAT32或exFAT格式的。请使用FAT32或exFAT格式的U盘、SD卡等移动存储设备。</source>
        <translation>This disk (%1) is not formatted FAT32 or exFAT. Please use a USB stick, SD card or other removable storage formatted FAT32 or exFAT.</translation>
    </message>
    <message>
        <source>把两个列表的顺序保存到U盘</source>
        <translation>Save the order of both lists to the USB stick</translation>
    </message>
    <message>
        <source>重新读取U盘上的歌曲，放弃未保存的改动</source>
        <translation>Read the songs on the USB stick again, dropping unsaved changes</translation>
    </message>
    <message>
        <source>选择U盘或SD卡上的一个目录</source>
        <translation>Choose a folder on a USB stick or SD card</translation>
    </message>
    <message>
        <source>在每个文件名前加上它的序号</source>
        <translation>Put each song&apos;s number in front of its file name</translation>
    </message>
    <message>
        <source>去掉文件名前的序号</source>
        <translation>Remove the numbers in front of the file names</translation>
    </message>
    <message>
        <source>两个列表各自按文件名排序</source>
        <translation>Sort each list by file name</translation>
    </message>
    <message>
        <source>关于本软件</source>
        <translation>About this program</translation>
    </message>
    <message>
        <source>%1 / %2：选中的歌曲上移 / 下移一行
%3 / %4：移到最前 / 最后
%5：移到前置列表，%6：移回当前U盘歌曲
%7：删除选中的歌曲
%8：撤销上一次改动</source>
        <translation>%1 / %2: move the selected songs one row up / down
%3 / %4: move them to the top / bottom
%5: move them into the front list, %6: back to the songs on the stick
%7: remove the selected songs
%8: undo the last change</translation>
    </message>
    <message>
        <source>歌曲目录</source>
        <translation>Song folder</translation>
    </message>
    <message>
        <source>当前读取的U盘或SD卡目录</source>
        <translation>The folder of the USB stick or SD card that is loaded</translation>
    </message>
    <message>
        <source>按拼音、标签、时间、随机或倒序排列歌曲</source>
        <translation>Arrange the songs by pinyin, tags, time, at random or reversed</translation>
    </message>
    <message>
        <source>当前U盘歌曲</source>
        <translation>Songs on the stick</translation>
    </message>
    <message>
        <source>目录中的歌曲，按播放顺序排列。</source>
        <translation>The songs of the folder, in playing order.</translation>
    </message>
    <message>
        <source>前置列表</source>
        <translation>Play first</translation>
    </message>
    <message>
        <source>这些歌曲排在当前U盘歌曲之前播放。</source>
        <translation>These songs play before the songs on the stick.</translation>
    </message>
    <message>
        <source>目录中没有歌曲或视频文件</source>
        <translation>The folder has no song or video files</translation>
    </message>
    <message>
        <source>使用提示</source>
        <translation>How to use</translation>
    </message>
    <message>
        <source>用鼠标拖动或用键盘调整顺序，然后保存</source>
        <translation>Change the order by dragging with the mouse or with the keyboard, then save</translation>
    </message>
    <message>
        <source>新版本提示</source>
        <translation>New version notice</translation>
    </message>
    <message>
        <source>有新版本时显示下载链接</source>
        <translation>Shows a download link when there is a new version</translation>
    </message>
    <message>
        <source>保存时也删除列表下面提到的不是歌曲的文件</source>
        <translation>When saving, also deletes the files named below the list that are not songs</translation>
    </message>
    <message>
        <source>原因：找不到该U盘、SD卡或镜像文件，它可能已被拔出或移走。</source>
        <translation>Cause: the USB stick, SD card or image file cannot be found; it may have been unplugged or moved.</translation>
    </message>
    <message>
        <source>原因：U盘正被其他程序使用或已被系统挂载。请关闭使用它的程序后再试。</source>
        <translation>Cause: the USB stick is in use by another program or mounted by the system. Close the program that uses it and try again.</translation>
    </message>
    <message>
        <source>原因：U盘或镜像文件是只读的（请检查写保护开关）。</source>
        <translation>Cause: the USB stick or image file is read-only (check its write-protect switch).</translation>
    </message>
    <message>
        <source>原因：没有写入%1的权限。需要管理员权限，或把当前用户加入 disk 组。</source>
        <translation>Cause: no permission to write to %1. It needs administrator rights, or the current user in the disk group.</translation>
    </message>
    <message>
        <source>原因：没有写入%1的权限。需要该文件的写权限。</source>
        <translation>Cause: no permission to write to %1. It needs write permission on that file.</translation>
    </message>
    <message>
        <source>原因：该磁盘不是FAT32格式（无法识别其文件系统）。</source>
        <translation>Cause: the disk is not formatted FAT32 (its file system is not recognised).</translation>
    </message>
    <message>
        <source>原因：该磁盘不是FAT32格式，而是%1。</source>
        <translation>Cause: the disk is not formatted FAT32 but %1.</translation>
    </message>
    <message>
        <source>原因：U盘已被更换，不是读取时的那一张。没有写入任何内容，请重新读取。</source>
        <translation>Cause: the USB stick was changed; it is not the one that was read. Nothing was written; please reload.</translation>
    </message>
    <message>
        <source>原因：该目录已不在U盘上。请重新读取。</source>
        <translation>Cause: the folder is no longer on the USB stick. Please reload.</translation>
    </message>
    <message>
        <source>原因：这样的安排无法完整保存，U盘上没有做任何改动。</source>
        <translation>Cause: this arrangement cannot be saved in full; nothing on the USB stick was changed.</translation>
    </message>
    <message>
        <source>原因：%1</source>
        <translation>Cause: %1</translation>
    </message>
    <message>
        <source>原因：无法识别该磁盘上的文件系统。</source>
        <translation>Cause: the file system on this disk is not recognised.</translation>
    </message>
    <message>
        <source>以下操作未能完成：</source>
        <translation>These could not be done:</translation>
    </message>
    <message>
        <source>读取U盘之后它已被删除或改动</source>
        <translation>it was deleted or changed after the USB stick was read</translation>
    </message>
    <message>
        <source>未删除“%1”：%2</source>
        <translation>“%1” was not deleted: %2</translation>
    </message>
    <message>
        <source>未将“%1”改名为“%2”：%3</source>
        <translation>“%1” was not renamed to “%2”: %3</translation>
    </message>
    <message>
        <source>……另有 %1 项</source>
        <translation>… and %1 more</translation>
    </message>
    <message>
        <source>歌曲的新顺序还没有保存到U盘。要保存吗？</source>
        <translation>The new order of the songs has not been saved to the USB stick. Save it?</translation>
    </message>
    <message>
        <source>不保存</source>
        <translation>Don&apos;t save</translation>
    </message>
    <message>
        <source>设置(&amp;S)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>启动时检查新版本(&amp;U)</source>
        <translation>Check for a new version at start-&amp;up</translation>
    </message>
    <message>
        <source>显示广告(&amp;A)</source>
        <translation>Show &amp;advertisements</translation>
    </message>
    <message>
        <source>设置未保存</source>
        <translation>Setting not saved</translation>
    </message>
    <message>
        <source>设置文件无法写入，这个选择没有保存。</source>
        <translation>The settings file cannot be written; this choice is not saved.</translation>
    </message>
    <message>
        <source>旧式短文件名的编码</source>
        <translation>Encoding of old short file names</translation>
    </message>
    <message>
        <source>简体中文 (CP936)</source>
        <translation>Simplified Chinese (CP936)</translation>
    </message>
    <message>
        <source>繁体中文 (CP950)</source>
        <translation>Traditional Chinese (CP950)</translation>
    </message>
    <message>
        <source>日文 (CP932)</source>
        <translation>Japanese (CP932)</translation>
    </message>
    <message>
        <source>韩文 (CP949)</source>
        <translation>Korean (CP949)</translation>
    </message>
    <message>
        <source>英文 (CP437)</source>
        <translation>English (CP437)</translation>
    </message>
    <message>
        <source>西欧 (CP850)</source>
        <translation>Western European (CP850)</translation>
    </message>
    <message>
        <source>中欧 (CP852)</source>
        <translation>Central European (CP852)</translation>
    </message>
    <message>
        <source>西里尔文 (CP866)</source>
        <translation>Cyrillic (CP866)</translation>
    </message>
    <message>
        <source>文件名要按新的编码重新读取，当前未保存的顺序将丢失。现在重新读取吗? </source>
        <translation>The file names must be read again with the new code page; the unsaved order will be lost. Reload now? </translation>
    </message>
    <message>
        <source>歌曲顺序已保存到U盘，但有些文件没有删除。</source>
        <translation>The order of the songs was saved to the USB stick, but some files were not deleted.</translation>
    </message>
    <message>
        <source>保存未全部完成</source>
        <translation>Not all of the save was done</translation>
    </message>
    <message>
        <source>按播放列表排序...</source>
        <translation>From a playlist...</translation>
    </message>
    <message>
        <source>保存为播放列表...</source>
        <translation>Save as a playlist...</translation>
    </message>
    <message>
        <source>播放列表 (*.m3u *.m3u8 *.pls);;所有文件 (*)</source>
        <translation>Playlists (*.m3u *.m3u8 *.pls);;All files (*)</translation>
    </message>
    <message>
        <source>选择播放列表</source>
        <translation>Choose a playlist</translation>
    </message>
    <message>
        <source>按播放列表排序</source>
        <translation>Order from a playlist</translation>
    </message>
    <message>
        <source>无法读取播放列表：%1</source>
        <translation>The playlist cannot be read: %1</translation>
    </message>
    <message>
        <source>播放列表的 %1 项中有 %2 项找到了歌曲。</source>
        <translation>%2 of the playlist&apos;s %1 entries matched a song.</translation>
    </message>
    <message>
        <source>未找到：%1</source>
        <translation>Not found: %1</translation>
    </message>
    <message>
        <source>重复列出：%1</source>
        <translation>Listed twice: %1</translation>
    </message>
    <message>
        <source>保存为播放列表</source>
        <translation>Save as a playlist</translation>
    </message>
    <message>
        <source>还没有打开文件夹。</source>
        <translation>No folder is open yet.</translation>
    </message>
    <message>
        <source>M3U8 播放列表 (*.m3u8)</source>
        <translation>M3U8 playlists (*.m3u8)</translation>
    </message>
    <message>
        <source>无法保存播放列表 %1：%2</source>
        <translation>The playlist %1 cannot be saved: %2</translation>
    </message>
    <message>
        <source>U盘没有剩余空间存放文件夹目录的副本，所以目录是在原处改写的：保存途中拔出U盘时，只有本程序能在这台电脑上把它恢复。</source>
        <translation>The stick has no free space for a copy of the folder's directory, so the directory was rewritten in place: if the stick is pulled out during such a save, only this program on this computer can put it back.</translation>
    </message>
    <message>
        <source>子文件夹（按U盘上的顺序，车载音响按这个顺序播放各文件夹）：</source>
        <translation>Sub-folders (in their order on the stick; car stereos play the folders in this order):</translation>
    </message>
    <message>
        <source>上一级目录</source>
        <translation>Parent folder</translation>
    </message>
    <message>
        <source>打开上一级目录 (%1)</source>
        <translation>Open the parent folder (%1)</translation>
    </message>
    <message>
        <source>%1 / %2：选中的文件夹上移 / 下移一行
%3 / %4：移到最前 / 最后
%5 或双击：打开文件夹，%6：上一级目录
%7：撤销上一次改动</source>
        <translation>%1 / %2: move the chosen folders one row up / down
%3 / %4: move them to the top / bottom
%5 or double-click: open the folder, %6: parent folder
%7: undo the last change</translation>
    </message>
    <message>
        <source>子文件夹</source>
        <translation>Sub-folders</translation>
    </message>
    <message>
        <source>目录中的子文件夹，按播放顺序排列。</source>
        <translation>The folder&apos;s sub-folders, in playing order.</translation>
    </message>
    <message>
        <source>无法读取子文件夹：%1</source>
        <translation>Cannot read the sub-folders: %1</translation>
    </message>
    <message>
        <source>这个目录没有子文件夹。</source>
        <translation>This folder has no sub-folders.</translation>
    </message>
    <message>
        <source>这个目录的新顺序还没有保存到U盘。要先保存吗？</source>
        <translation>The new order of this folder has not been saved to the stick yet. Save it first?</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>Cannot open</translation>
    </message>
    <message>
        <source>无法打开命令行给出的映像文件或设备：</source>
        <translation>Cannot open the image file or device given on the command line:</translation>
    </message>
    <message>
        <source>正在随机排序，尽量不让同一歌手的歌曲相邻...</source>
        <translation>Shuffling, keeping songs of the same singer apart where possible...</translation>
    </message>
    <message>
        <source>这个目录里没有歌曲，歌曲在子文件夹里：双击上面的一个子文件夹（或选中后按回车）打开它。</source>
        <translation>This folder holds no songs; they are in its sub-folders: double-click one above (or choose it and press Enter) to open it.</translation>
    </message>
    <message>
        <source>原因：没有这个文件：%1（请检查路径是否写对）。</source>
        <translation>Cause: there is no such file: %1 (check that the path is typed right).</translation>
    </message>
    <message>
        <source>原因：映像文件“%1”正被其他程序使用或已被系统挂载。请关闭使用它的程序后再试。</source>
        <translation>Cause: the image file “%1” is in use by another program or mounted by the system. Close the program that uses it and try again.</translation>
    </message>
    <message>
        <source>原因：映像文件“%1”中没有文件夹“%2”。</source>
        <translation>Cause: the image file “%1” has no folder “%2”.</translation>
    </message>
    <message>
        <source>原因：设备“%1”上没有文件夹“%2”。</source>
        <translation>Cause: the device “%1” has no folder “%2”.</translation>
    </message>
    <message>
        <source>读取映像文件失败！</source>
        <translation>Reading the image file failed!</translation>
    </message>
    <message>
        <source>“%1”：没有这个文件或设备（请检查路径是否写对）。</source>
        <translation>“%1”: no such file or device (check that the path is typed right).</translation>
    </message>
    <message>
        <source>“%1”：不是FAT或exFAT格式的映像文件或设备（无法识别其文件系统）。</source>
        <translation>“%1”: not a FAT or exFAT image file or device (its file system is not recognised).</translation>
    </message>
    <message>
        <source>“%1”：不是FAT或exFAT格式的映像文件或设备，而是%2。</source>
        <translation>“%1”: not a FAT or exFAT image file or device, but %2.</translation>
    </message>
    <message>
        <source>“%1”：%2</source>
        <translation>“%1”: %2</translation>
    </message>
    <message>
        <source>“%1”：无法读取。</source>
        <translation>“%1”: cannot be read.</translation>
    </message>
    <message>
        <source>设备“%1”是只读的（例如SD卡的写保护开关打开了），不能保存。</source>
        <translation>The device “%1” is read-only (for example, the SD card's write-protect switch is on), so it cannot be saved.</translation>
    </message>
    <message>
        <source>处理方法：拔出U盘或SD卡，关掉写保护开关后重新插入，然后重新读取。</source>
        <translation>What to do: take the USB stick or SD card out, turn its write-protect switch off, put it back in, then reload.</translation>
    </message>
    <message>
        <source>原因：U盘还挂载在另一个挂载命名空间里（属于进程 %1（%2）：容器、沙盒中的程序或有自己挂载视图的系统服务）。在这里卸载U盘后，那里的挂载仍然占用U盘（FUSE 挂载的驱动程序也仍在为它服务），所以U盘上没有写入任何内容。请结束进程 %1 或在那里卸载U盘，然后重新保存。</source>
        <translation>Cause: the USB stick is also mounted in another mount namespace (that of process %1, %2: a container, a sandboxed program or a system service with mounts of its own). Unmounted here, it stays in use by that mount (and, for a FUSE mount, by the driver serving it), so nothing was written to the stick. End process %1 or unmount the stick there, then save again.</translation>
    </message>
</context>
<context>
    <name>MusicFileTableWidget</name>
    <message>
        <source>顺序</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>   时长   </source>
        <translation>   Length   </translation>
    </message>
</context>
<context>
    <name>MusicListForm</name>
    <message>
        <source>删除选中的文件</source>
        <translation>Remove selected</translation>
    </message>
    <message>
        <source>定位到文件</source>
        <translation>Show in folder</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>删除文件</source>
        <translation>Remove files</translation>
    </message>
    <message>
        <source>确定删除选中的音乐吗？</source>
        <translation>Remove the selected songs?</translation>
    </message>
    <message>
        <source>……另有 %1 首</source>
        <translation>… and %1 more</translation>
    </message>
    <message>
        <source>歌曲文件在保存到U盘时才会被删除，保存之前按 Ctrl+Z 可以撤销。</source>
        <translation>The song files are deleted from the card only when you save; until then Ctrl+Z brings them back.</translation>
    </message>
    <message>
        <source>确定删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>在文件管理器中显示选中的文件</source>
        <translation>Show the selected file in the file manager</translation>
    </message>
    <message>
        <source>用系统的播放器播放选中的文件</source>
        <translation>Play the selected file with the system&apos;s player</translation>
    </message>
    <message>
        <source>从列表中删除选中的歌曲，保存时删除文件</source>
        <translation>Remove the selected songs from the list; their files are deleted when you save</translation>
    </message>
    <message>
        <source>找不到用来打开文件的 xdg-open（软件包 xdg-utils）。</source>
        <translation>xdg-open, which opens files, cannot be found (package xdg-utils).</translation>
    </message>
    <message>
        <source>系统里没有设置打开“%1”的程序。</source>
        <translation>No program is set up on this system to open “%1”.</translation>
    </message>
    <message>
        <source>打开“%1”的程序报告失败（xdg-open 退出码 %2）。</source>
        <translation>The program that opens “%1” reported a failure (xdg-open exit code %2).</translation>
    </message>
    <message>
        <source>定位失败</source>
        <translation>Cannot show the file</translation>
    </message>
    <message>
        <source>没有文件管理器能显示这个文件。</source>
        <translation>No file manager could show this file.</translation>
    </message>
    <message>
        <source>原因：%1</source>
        <translation>Cause: %1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>播放失败</source>
        <translation>Cannot play</translation>
    </message>
    <message>
        <source>没有程序能播放这个文件。</source>
        <translation>No program could play this file.</translation>
    </message>
</context>
<context>
    <name>ShowAdsDialog</name>
    <message>
        <source>广告</source>
        <translation>Advertisement</translation>
    </message>
    <message>
        <source>广告图片；点击打开它的网页，Esc 关闭</source>
        <translation>Advertisement picture; click it to open its web page, Esc closes it</translation>
    </message>
</context>
<context>
    <name>VolumeChoiceDialog</name>
    <message>
        <source>没有找到FAT或exFAT格式的U盘或SD卡。</source>
        <translation>No USB stick or SD card formatted FAT or exFAT was found.</translation>
    </message>
    <message>
        <source>找到的FAT或exFAT格式的U盘、SD卡：</source>
        <translation>USB sticks and SD cards formatted FAT or exFAT:</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>其他目录...</source>
        <translation>Other folder...</translation>
    </message>
    <message>
        <source>映像文件...</source>
        <translation>Image file...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>（无卷标）</source>
        <translation>(no label)</translation>
    </message>
    <message>
        <source>%1（未挂载）</source>
        <translation>%1 (not mounted)</translation>
    </message>
    <message>
        <source>U盘和SD卡</source>
        <translation>Sticks and SD cards</translation>
    </message>
    <message>
        <source>找到的FAT或exFAT格式的U盘、SD卡；用方向键选择，回车打开</source>
        <translation>The FAT and exFAT sticks and SD cards found; choose with the arrow keys, open with Return</translation>
    </message>
    <message>
        <source>打开选中的U盘或SD卡</source>
        <translation>Opens the chosen stick or SD card</translation>
    </message>
    <message>
        <source>其他目录</source>
        <translation>Other folder</translation>
    </message>
    <message>
        <source>选择另一个目录</source>
        <translation>Choose another folder</translation>
    </message>
    <message>
        <source>映像文件</source>
        <translation>Image file</translation>
    </message>
    <message>
        <source>打开一个FAT或exFAT映像文件</source>
        <translation>Opens a FAT or exFAT image file</translation>
    </message>
    <message>
        <source>不换目录</source>
        <translation>Keep the current folder</translation>
    </message>
</context>
<context>
    <name>VolumeFolderDialog</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>无法读取目录：</source>
        <translation>Cannot read the folder: </translation>
    </message>
    <message>
        <source>目录</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>卷上的目录；用方向键选择，回车确定</source>
        <translation>The folders of the volume; choose with the arrow keys, Return opens</translation>
    </message>
    <message>
        <source>打开选中的目录</source>
        <translation>Open the selected folder</translation>
    </message>
    <message>
        <source>不换目录</source>
        <translation>Keep the current folder</translation>
    </message>
</context>
</TS>
