// The window's language: run once under LANG=en_US.UTF-8 and once under LANG=zh_CN.UTF-8. The
// language comes from the system's locale, as at start-up; every widget of the main window, the
// about dialog, the folder chooser and the message boxes is walked for the texts it shows.
#include "ui_support/messageboxes.h"
#include "app/resources.h"
#include "app/uilanguage.h"
#include "ui/aboutdialog.h"
#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"
#include "ui/volumechoicedialog.h"
#include "ui/volumefolderdialog.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// Besides ideographs (0x3400 to 0x9FFF) this counts CJK punctuation (0x3000 to 0x303F) and
// full-width forms (0xFF00 to 0xFFEF), so a lone full-width bracket left in an English text is
// found. The curly quotes (U+201C, U+201D), the bullet and the ellipsis lie outside these ranges,
// and the English texts do use them. Characters beyond 0xFFFF arrive as surrogate pairs and are
// not recognised.
bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3400 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Every text a widget and its children show or announce: titles, labels, buttons, fields, table
// headers, menus, tooltips, accessible names and descriptions. Each as "objectName: text".
QStringList shownTexts(QWidget* root)
{
    QStringList texts;
    // Empty texts are dropped, so a widget without a tooltip adds nothing. The three-string arg()
    // fills all markers in one pass, so a "%1" inside a shown text is left alone.
    auto add = [&texts](const QObject* o, const QString& what, const QString& text) {
        if (!text.isEmpty())
            texts << QStringLiteral("%1 %2: %3").arg(o->objectName(), what, text);
    };
    // findChildren() searches the whole tree but leaves out the root itself, hence the prepend.
    // Hidden widgets are found too, so texts that appear only in some states are covered.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (w->isWindow())
            add(w, QStringLiteral("title"), w->windowTitle());
        add(w, QStringLiteral("tooltip"), w->toolTip());
        add(w, QStringLiteral("accessible name"), w->accessibleName());
        add(w, QStringLiteral("accessible description"), w->accessibleDescription());
        if (auto* label = qobject_cast<QLabel*>(w))
            add(w, QStringLiteral("text"), label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(w, QStringLiteral("text"), button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            add(w, QStringLiteral("text"), edit->text());
            add(w, QStringLiteral("placeholder"), edit->placeholderText());
        }
        if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int col = 0; col < table->columnCount(); ++col) {
                // A hidden column shows no header, and a column whose header was never set has no
                // item to ask.
                if (!table->isColumnHidden(col) && table->horizontalHeaderItem(col))
                    add(w, QStringLiteral("header"), table->horizontalHeaderItem(col)->text());
            }
        }
        // Menus are widgets as well, so their entries are reached here through the actions of each
        // QMenu in the tree.
        for (const QAction* action : w->actions()) {
            add(action, QStringLiteral("action"), action->text());
            // An action without a tooltip of its own reports its text instead; passing an empty
            // string then keeps the same text from being listed twice.
            add(action, QStringLiteral("action tooltip"), action->toolTip() == action->text() ? QString()
                                                                                          : action->toolTip());
        }
    }
    return texts;
}

// Each box gives its title, its text and then its button labels in order, so a box with two
// buttons gives four entries. The detailed text and the label of its button are left out and have
// to be compared separately.
QStringList boxTexts(const QList<messageboxtest::ShownBox>& boxes)
{
    QStringList texts;
    for (const messageboxtest::ShownBox& box : boxes)
        texts << box.title << box.text << box.buttonTexts;
    return texts;
}

// Ends the whole run when no child has both this type and this name, so callers may use the result
// unchecked. QVERIFY would not do here: it returns without a value, which a function with a result
// cannot.
template <typename T>
T* child(QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

} // namespace

// Qt Test calls initTestCase() once before the other slots, and the language it installs holds for
// the whole run. Each test builds its windows after that and branches on english(), so a changed
// text may need a new expectation in both branches, and only a run under each locale covers both.
class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { messageboxtest::startAnswering(); }
    void cleanup() { messageboxtest::stopAnswering(); }

    void languageChoice_data();
    void languageChoice();
    void mainWindowTexts();
    void aboutDialogTexts();
    void folderChooserTexts();
    void messageBoxTexts();
    void everyControlIsNamedAndDescribed();

private:
    bool english() const { return _language == UiLanguage::English; }
    // Under English: no text with a Chinese character. Under Chinese: every text as expected.
    void checkTexts(const QStringList& texts);

    // Replaced in initTestCase(), before any test reads it.
    UiLanguage _language = UiLanguage::Chinese;
};

void LanguageTest::initTestCase()
{
    initAppResources();
    const QByteArray lang = qgetenv("LANG");
    // Checked first, because the comparison below takes everything that does not start with "zh_"
    // for English.
    QVERIFY2(lang.startsWith("en_") || lang.startsWith("zh_"), "run under LANG=en_US.UTF-8 or zh_CN.UTF-8");
    // The empty option stands for a start without --lang, so the choice falls to the system's
    // locale.
    _language = chooseUiLanguage(QString());
    QCOMPARE(_language, lang.startsWith("zh_") ? UiLanguage::Chinese : UiLanguage::English);
    QVERIFY(installUiLanguage(_language));
    QCOMPARE(installedUiLanguage(), _language);
}

void LanguageTest::languageChoice_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("known");
    // The enum travels as an int, which spares declaring it to Qt's meta-type system for use as a
    // column.
    QTest::addColumn<int>("language");
    QTest::newRow("zh") << "zh" << true << int(UiLanguage::Chinese);
    QTest::newRow("en") << "en" << true << int(UiLanguage::English);
    QTest::newRow("zh_CN") << "zh_CN" << true << int(UiLanguage::Chinese);
    // Region, separator and case do not matter: "zh-TW" and "EN_gb" are known by their language
    // part alone.
    QTest::newRow("zh-TW") << "zh-TW" << true << int(UiLanguage::Chinese);
    QTest::newRow("EN_gb") << "EN_gb" << true << int(UiLanguage::English);
    // The -1 is never compared: for an unknown option languageChoice() expects the system's
    // language instead.
    QTest::newRow("fr") << "fr" << false << -1;
    QTest::newRow("empty") << "" << false << -1;
}

void LanguageTest::languageChoice()
{
    QFETCH(QString, option);
    QFETCH(bool, known);
    QFETCH(int, language);
    UiLanguage parsed = UiLanguage::Chinese;
    QCOMPARE(parseUiLanguage(option, parsed), known);
    // --lang wins over the system's language; an unknown value leaves the system's.
    const UiLanguage chosen = chooseUiLanguage(option);
    // Under LANG=en_US.UTF-8, "zh" has to give Chinese although the system is English, while "fr"
    // and the empty option give English, the value in _language. Under zh_CN.UTF-8 those last two
    // give Chinese.
    QCOMPARE(int(chosen), known ? language : int(_language));

    QCOMPARE(uiLanguageForLocale(QLocale(QStringLiteral("zh_CN"))), UiLanguage::Chinese);
    QCOMPARE(uiLanguageForLocale(QLocale(QStringLiteral("zh_TW"))), UiLanguage::Chinese);
    QCOMPARE(uiLanguageForLocale(QLocale(QStringLiteral("en_US"))), UiLanguage::English);
    // Chinese is chosen only for a Chinese locale; a language the program does not have, and the C
    // locale, fall to English.
    QCOMPARE(uiLanguageForLocale(QLocale(QStringLiteral("de_DE"))), UiLanguage::English);
    QCOMPARE(uiLanguageForLocale(QLocale::c()), UiLanguage::English);
}

void LanguageTest::checkTexts(const QStringList& texts)
{
    // An empty list would pass the search below without anything having been looked at.
    QVERIFY(!texts.isEmpty());
    // Under Chinese nothing further is checked here; the calling tests compare the texts
    // themselves.
    if (english()) {
        QStringList chinese;
        for (const QString& text : texts) {
            if (hasChinese(text))
                chinese << text;
        }
        // All offending texts are reported in one go. A failure here returns from checkTexts()
        // only: the test is marked as failed, but its caller goes on.
        QVERIFY2(chinese.isEmpty(), qPrintable(QStringLiteral("Chinese shown under English:\n") + chinese.join('\n')));
    }
}

void LanguageTest::mainWindowTexts()
{
    uitest::Card card({QStringLiteral("Alpha.mp3"), QStringLiteral("Bravo.mp3")});
    MainWindow w({card.target()});
    // Taken before and after the start-up step, since loading the card changes what the window
    // shows; a text replaced by the loading would be missed by the second walk alone.
    QStringList texts = shownTexts(&w);
    w.on_StartupTimer();
    texts << shownTexts(&w);
    checkTexts(texts);

    // Looks for a button first and then for a label, so one table of names can serve both; a name
    // that is neither ends the run in child().
    auto text = [&w](const char* name) {
        if (auto* button = w.findChild<QAbstractButton*>(QLatin1String(name)))
            return button->text();
        return child<QLabel>(w, name)->text();
    };
    auto* left = child<MusicListForm>(w, "musicListFormLeft")->getTableWidget();
    const QStringList headers{left->horizontalHeaderItem(0)->text(), left->horizontalHeaderItem(1)->text()};
    if (english()) {
        QCOMPARE(w.windowTitle(), QStringLiteral("Kavrin (Trevando) V21.09.1"));
        QCOMPARE(text("btnSave"), QStringLiteral("Save"));
        QCOMPARE(text("label2"), QStringLiteral("Play first:"));
        QCOMPARE(headers, (QStringList{"No.", "File name"}));
        return;
    }
    // The Chinese title has full-width brackets where the English one has plain brackets and a
    // space before them.
    QCOMPARE(w.windowTitle(), QStringLiteral("Kavrin（Trevando） V21.09.1"));
    // Keyed by object name. "label2" and "label_2" are two different widgets: the heading of the
    // list to play first, and the hint about dragging and saving.
    const QList<QPair<const char*, QString>> expected{
        {"btn_SelectDir", "选择目录"},
        {"btnReload", "重新读取"},
        {"btnAddSeqNum", "文件名加序号"},
        {"btnDelSeqNum", "去掉序号"},
        {"btn_SortByName", "按文件名排序"},
        {"btnSave", "保存"},
        {"label", "当前U盘歌曲："},
        {"lableNoMusicTips", "没有找到任何歌曲文件!"},
        {"label2", "前置列表："},
        {"label_2", "<html><head/><body><p>请用<span style=\" color:#ff0000;\">鼠标拖动</span>歌曲进行调整顺序，"
                    "然后点击“<span style=\" color:#ff0000;\">保存</span>”按钮</p></body></html>"},
        {"btnAbout", "关于"},
        {"btnDeleteFile", "删除选中的文件"},
        {"btnLocateFileInExplor", "定位到文件"},
        {"btnPlayMusic", "播放"},
    };
    for (const auto& e : expected)
        QCOMPARE(text(e.first), e.second);
    QCOMPARE(headers, (QStringList{"顺序", "文件名"}));
    // Comes last because it empties the window. The prompt is then the field's own text, not its
    // placeholder, so code reading the field must not take it for a path.
    w.clearLoadedFolder();
    QCOMPARE(child<QLineEdit>(w, "edit_SelectedDir")->text(), QStringLiteral("请选择歌曲所在的U盘或SD卡的目录..."));
}

void LanguageTest::aboutDialogTexts()
{
    AboutDialog dialog;
    checkTexts(shownTexts(&dialog));
    if (english()) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
        QCOMPARE(child<QPushButton>(dialog, "btnClose")->text(), QStringLiteral("Close"));
        return;
    }
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于"));
    QCOMPARE(child<QLabel>(dialog, "label_2")->text(), QStringLiteral("版本："));
    QCOMPARE(child<QLabel>(dialog, "label_4")->text(), QStringLiteral("作者："));
    // What the label says in a dialog that has been built but not shown.
    QCOMPARE(child<QLabel>(dialog, "label_latest_ver_link")->text(), QStringLiteral("等待检查新版本"));
    QCOMPARE(child<QPushButton>(dialog, "btnClose")->text(), QStringLiteral("关闭"));
    // Only this part is compared, with the blanks on both sides of it; the rest of the label's
    // text is left open.
    QVERIFY(child<QLabel>(dialog, "label_VisitWebSite")->text().contains(QStringLiteral(" 访问官方网站 ")));
}

void LanguageTest::folderChooserTexts()
{
    uitest::Card card({QStringLiteral("Alpha.mp3")});
    VolumeFolderDialog dialog(card.image(), QStringLiteral("Music"));
    // The Chinese text is the key of the translation, looked up in the context "MainWindow". A
    // lookup that finds nothing returns the key itself, so a missing English entry would show up
    // as Chinese in checkTexts().
    dialog.setWindowTitle(QCoreApplication::translate("MainWindow", "请选择U盘或SD卡目录"));
    checkTexts(shownTexts(&dialog));
    if (!english())
        QCOMPARE(dialog.windowTitle(), QStringLiteral("请选择U盘或SD卡目录"));
}

void LanguageTest::messageBoxTexts()
{
    uitest::Card card({QStringLiteral("Alpha.mp3"), QStringLiteral("Bravo.mp3")});
    {
        // A target that is not there: without targets the window would take any FAT32 volume the
        // machine has mounted, such as one of another test running beside this one.
        MainWindow w({QStringLiteral("/nonexistent/card.img")});
        w.on_StartupTimer();   // the target is not there: the warning
        w.on_btnSave_clicked();   // nothing loaded
    }
    MainWindow w({card.target()});
    w.on_StartupTimer();
    // Row 0 is Alpha.mp3, the song that the question about deleting has to name further down.
    uitest::selectRow(child<MusicListForm>(w, "musicListFormLeft")->getTableWidget(), 0);
    child<MusicListForm>(w, "musicListFormLeft")->on_btnDeleteFile_clicked();   // asks; closed
    w.on_btnSave_clicked();   // asks; closed
    // In the order they appeared: 0 for the target that cannot be opened, 1 for saving with
    // nothing loaded, 2 for the deletion, 3 for the saving.
    const QList<messageboxtest::ShownBox> boxes = messageboxtest::shownBoxes();
    // Has to stand before the indexing below: a wrong count ends the test here instead of reading
    // past the end of the list. It also catches a box that nobody expected.
    QCOMPARE(boxes.size(), 4);
    checkTexts(boxTexts(boxes));
    if (english()) {
        QCOMPARE(boxes[0].title, QStringLiteral("Cannot open"));
        QCOMPARE(boxes[0].text, QStringLiteral("Cannot open the image file or device given on the command line:\n"
                                               "\u201C/nonexistent/card.img\u201D: no such file or device "
                                               "(check that the path is typed right)."));
        QCOMPARE(boxes[2].text, QStringLiteral("Remove the selected songs?\n• Alpha.mp3\n\n"
                                               "The song files are deleted from the card only when you save; "
                                               "until then Ctrl+Z brings them back."));
        // The button that unfolds the details is not among these labels; it is compared on its
        // own.
        QCOMPARE(boxes[3].buttonTexts, (QStringList{"Save to the stick", "Cancel"}));
        QCOMPARE(boxes[3].detailsButtonText, QStringLiteral("Show Details…"));
        // The question about deleting was closed without a yes, so Alpha.mp3 is still in the list
        // and the save has nothing to delete or reorder.
        QCOMPARE(boxes[3].detailedText, QStringLiteral("The playing order stays as it is.\n\n"
                                                       "No file is deleted or renamed."));
        return;
    }
    // Title, text and buttons are compared in one list, so a button added to a box fails here too.
    QCOMPARE(boxTexts({boxes[0]}), (QStringList{"无法打开",
                                                "无法打开命令行给出的映像文件或设备：\n"
                                                "“/nonexistent/card.img”：没有这个文件或设备（请检查路径是否写对）。",
                                                "确定"}));
    QCOMPARE(boxTexts({boxes[1]}), (QStringList{"请先读取U盘！", "还没有读取U盘，请先读取U盘！", "确定"}));
    QCOMPARE(boxTexts({boxes[2]}), (QStringList{"删除文件",
                                                "确定删除选中的音乐吗？\n• Alpha.mp3\n\n"
                                                "歌曲文件在保存到U盘时才会被删除，保存之前按 Ctrl+Z 可以撤销。",
                                                "确定删除", "取消"}));
    QCOMPARE(boxTexts({boxes[3]}), (QStringList{"提示", "确定要将歌曲顺序保存到U盘吗? \n\n保存会做什么，见详细信息。",
                                                "保存到U盘", "取消"}));
    QCOMPARE(boxes[3].detailedText, QStringLiteral("歌曲的播放顺序不变。\n\n不删除、不改名任何文件。"));
    QCOMPARE(boxes[3].detailsButtonText, QStringLiteral("显示详细信息…"));
}

void LanguageTest::everyControlIsNamedAndDescribed()
{
    // A control: what Tab or a click reaches (buttons, fields, lists, links), not the toolkit's
    // own parts (named qt_...) nor labels that only show text.
    auto check = [this](QWidget& root) {
        QStringList missing;
        const QList<QWidget*> widgets = root.findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            const QString name = w->objectName();
            // Widgets without an object name are passed over as well, so a new control comes under
            // this check only once it has a name.
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
                continue;
            // Buttons, item views and line edits count even when Tab does not reach them, since a
            // click does. Other widgets count only if their focus policy includes Tab.
            const bool control = (w->focusPolicy() & Qt::TabFocus) || qobject_cast<QAbstractButton*>(w)
                || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QLineEdit*>(w);
            if (!control)
                continue;
            if (w->accessibleName().isEmpty() || w->accessibleDescription().isEmpty())
                missing << name;
            if (english() && (hasChinese(w->accessibleName()) || hasChinese(w->accessibleDescription())))
                missing << name + QStringLiteral(" (Chinese under English)");
        }
        // Returns from the lambda only, so the windows after a failing one are still checked and
        // one run reports them all.
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("without a name and description: ") + missing.join(", ")));
    };
    MainWindow w;
    check(w);
    AboutDialog about;
    check(about);
    uitest::Card card({QStringLiteral("Alpha.mp3")});
    VolumeFolderDialog folders(card.image(), QString());
    check(folders);
    // A volume described by hand gives the chooser an entry to list without a stick being mounted.
    DiskInfo stick;
    stick.rootPath = QStringLiteral("/media/anna/CARSTICK");
    stick.mountPoint = stick.rootPath;
    stick.volumeName = QStringLiteral("CARSTICK");
    VolumeChoiceDialog volumes({stick});
    check(volumes);
    // A sample with its exact text: the loop above only asks that names exist and, under English,
    // hold no Chinese.
    if (!english()) {
        QCOMPARE(w.findChild<QWidget*>(QStringLiteral("btnSave"))->accessibleName(), QStringLiteral("保存"));
    } else {
        QCOMPARE(w.findChild<QWidget*>(QStringLiteral("btnSave"))->accessibleName(), QStringLiteral("Save"));
    }
}

// Widgets need a QApplication, which this main creates before the tests run.
QTEST_MAIN(LanguageTest)
#include "test_language.moc"
