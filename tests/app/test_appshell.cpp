// The application shell: message boxes, embedded resources, command line.
#include "ui_support/messageboxes.h"
#include "app/resources.h"
#include "app/startupoptions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class AppShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { initAppResources(); }
    // Qt Test calls this after every test function, a failed one included, so automatic answering
    // switched on in one test does not reach the next.
    void cleanup() { messageboxtest::stopAnswering(); }

    void boxesLookAndAnswers();
    void questionClosedCountsAsNo();
    void styleSheetResource();
    void iconResource();
    void commandLine_data();
    void commandLine();
};

void AppShellTest::boxesLookAndAnswers()
{
    // Each box is inspected from inside its own event loop, then answered by a click.
    QMainWindow parent;
    // Values are copied out because the box is inspected while the show call is still running and
    // compared only after it returns. Entry i of buttons and of minimums belongs to the same
    // button.
    struct Seen {
        QString title, text, style;
        QStringList buttons;
        QList<QSize> minimums;
        bool modal = false, fixed = false, parentOk = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    // Must be called before the show function: that call blocks in the box's event loop, which is
    // what fires the zero timer. The Seen object is held by reference and has to outlive the call,
    // and press must be a button the box has.
    auto inspect = [&](Seen& seen, QMessageBox::StandardButton press) {
        QTimer::singleShot(0, [&seen, &parent, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Without a message box, seen keeps its defaults (empty texts, NoIcon), which the
            // comparisons after the call reject.
            if (!box)
                return;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.style = box->styleSheet();
            seen.icon = box->icon();
            seen.modal = box->isModal();
            seen.fixed = box->minimumSize() == box->maximumSize();   // a dialog of fixed size
            seen.parentOk = box->parentWidget() == &parent;
            for (QAbstractButton* b : box->buttons()) {
                seen.buttons << b->text();
                seen.minimums << b->minimumSize();
            }
            // The click ends the box's event loop, so it comes after everything has been read.
            box->button(press)->click();
        });
    };

    Seen info;
    inspect(info, QMessageBox::Ok);
    showInfoBox(QStringLiteral("标题"), QStringLiteral("正文"), QStringLiteral("确定"), &parent);
    QCOMPARE(info.icon, QMessageBox::Information);
    QCOMPARE(info.title, QStringLiteral("标题"));
    QCOMPARE(info.text, QStringLiteral("正文"));
    QCOMPARE(info.buttons, QStringList{"确定"});
    QCOMPARE(info.minimums, QList<QSize>{QSize(60, 30)});
    // Compared as one exact string, so even the two spaces between the rules count.
    QCOMPARE(info.style, QStringLiteral("*{font-size:24px}  QPushButton{font-size:16px}"));
    QVERIFY(info.modal);
    QVERIFY(info.fixed);
    QVERIFY(info.parentOk);

    Seen warning;
    inspect(warning, QMessageBox::Ok);
    showWarningBox(QStringLiteral("警告"), QStringLiteral("出错"), QStringLiteral("知道了"), &parent);
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.buttons, QStringList{"知道了"});

    Seen question;
    inspect(question, QMessageBox::Yes);
    // The labels are custom, yet the result is still the standard button, so callers can compare
    // with Yes or No whatever the language.
    QCOMPARE(showQuestionBox(QStringLiteral("提示"), QStringLiteral("确定吗?"), QStringLiteral("是的"),
                             QStringLiteral("不要"), &parent),
             QMessageBox::Yes);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons.size(), 2);
    // Only the presence of both labels is checked; their order is left open.
    QVERIFY(question.buttons.contains(QStringLiteral("是的")) && question.buttons.contains(QStringLiteral("不要")));
    // The extra parentheses keep the macro from splitting its argument at the comma between the
    // two sizes. The single-size list above needs none, as its only comma is inside QSize(...).
    QCOMPARE(question.minimums, (QList<QSize>{QSize(60, 30), QSize(60, 30)}));

    Seen no;
    inspect(no, QMessageBox::No);
    QCOMPARE(showQuestionBox(QStringLiteral("提示"), QStringLiteral("确定吗?"), QStringLiteral("是的"),
                             QStringLiteral("不要"), &parent),
             QMessageBox::No);
}

void AppShellTest::questionClosedCountsAsNo()
{
    // No parent: still modal to the application; Escape and the close button give No.
    bool modal = false;
    QTimer::singleShot(0, [&modal] {
        QWidget* box = QApplication::activeModalWidget();
        // On failure QVERIFY returns from the lambda only, not from the test function.
        QVERIFY(box);
        modal = box->windowModality() == Qt::ApplicationModal;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(showQuestionBox(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("n")),
             QMessageBox::No);
    QVERIFY(modal);

    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QCOMPARE(showQuestionBox(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("n")),
             QMessageBox::No);

    // The test answering closes unanswered boxes the same way and records them.
    messageboxtest::startAnswering();
    // No answer is queued yet, so this box is the unanswered one, shown[0] below.
    QCOMPARE(showQuestionBox(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("n")),
             QMessageBox::No);
    messageboxtest::queueAnswer(QMessageBox::Yes);
    QCOMPARE(showQuestionBox(QStringLiteral("t2"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("n")),
             QMessageBox::Yes);
    const QList<messageboxtest::ShownBox> shown = messageboxtest::shownBoxes();
    // Four boxes were shown in this test, but recording began with startAnswering(), so only the
    // last two are listed.
    QCOMPARE(shown.size(), 2);
    QVERIFY(!shown[0].answered);
    QVERIFY(shown[1].answered);
    QCOMPARE(shown[1].title, QStringLiteral("t2"));
    // The single queued Yes was used up by the second box.
    QCOMPARE(messageboxtest::pendingAnswers(), 0);
}

void AppShellTest::styleSheetResource()
{
    QFile file(QStringLiteral(":/KV/kvr.qss"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    // A bare LF would raise the first count but not the second.
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));   // every line ends in CRLF
    QVERIFY(!bytes.contains('\0'));

    const QString sheet = appStyleSheet();
    QVERIFY(sheet.contains(QStringLiteral("#widgetToolButtons")));
    QVERIFY(sheet.contains(QStringLiteral("background-color: palegoldenrod;")));
    // The toolkit takes it: a plain widget gets the beige background, a push button its colour.
    qApp->setStyleSheet(sheet);
    QWidget plain;
    // Polishing applies the style sheet to a widget that is never shown; the palette is read only
    // after it.
    plain.ensurePolished();
    QCOMPARE(plain.palette().color(QPalette::Window), QColor(QStringLiteral("beige")));
    QPushButton button;
    button.ensurePolished();
    QCOMPARE(button.palette().color(QPalette::Button), QColor(QStringLiteral("palegoldenrod")));
    // The application object is shared by all tests here, so the sheet is taken off again.
    qApp->setStyleSheet(QString());
}

void AppShellTest::iconResource()
{
    QFile file(QStringLiteral(":/KV/app.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // An uncompressed 32-bit icon adds up to this: 6 bytes of ICONDIR, 16 of entry, 40 of bitmap
    // header, 128*128*4 = 65536 of pixels and 128 rows of 16 bytes = 2048 of mask, 67646 in all.
    QCOMPARE(bytes.size(), 67646);
    // ICONDIR: reserved 0, type 1 (icon), one image; the entry: 128x128, 32 bits per pixel.
    QCOMPARE(bytes.left(6), QByteArray("\x00\x00\x01\x00\x01\x00", 6));
    // The entry starts at offset 6 with width and height, one byte each; bits per pixel is at 12,
    // low byte first. The casts matter because 128 does not fit a signed char.
    QCOMPARE(quint8(bytes[6]), quint8(128));
    QCOMPARE(quint8(bytes[7]), quint8(128));
    QCOMPARE(quint8(bytes[12]), quint8(32));
    // Qt reads ICO through an image format plugin; without it the image is null and the size check
    // fails.
    const QImage image = QImage::fromData(bytes, "ICO");
    QCOMPARE(image.size(), QSize(128, 128));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);       // transparent corner
    QCOMPARE(qAlpha(image.pixel(64, 64)), 255);   // opaque middle
    QVERIFY(!QIcon(QStringLiteral(":/KV/app.ico")).isNull());
}

// Qt Test runs this first, then commandLine() once per row. Each row streams its values in the
// order the columns are added.
void AppShellTest::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QStringList>("targets");
    // The first argument is the program's name, as in argv, and must not turn up among the
    // targets.
    QTest::newRow("nothing") << QStringList{"kavrin"} << false << QStringList();
    QTest::newRow("--debug") << QStringList{"kavrin", "--debug"} << true << QStringList();
    QTest::newRow("-debug is not --debug") << QStringList{"kavrin", "-debug"} << false << QStringList();
    // An option between two targets is taken out, and the targets keep their order.
    QTest::newRow("targets and --debug") << QStringList{"kavrin", "card.img::/Music", "--debug", "/dev/sdb1"} << true
                                         << QStringList{"card.img::/Music", "/dev/sdb1"};
    QTest::newRow("unknown options ignored") << QStringList{"kavrin", "--what", "-x", "card.img", "--lang=zh"}
                                             << false << QStringList{"card.img"};
}

void AppShellTest::commandLine()
{
    // QFETCH looks a column up by the variable's name, so names and types must match those given
    // to addColumn.
    QFETCH(QStringList, args);
    QFETCH(bool, debug);
    QFETCH(QStringList, targets);
    const StartupOptions options = parseStartupOptions(args);
    QCOMPARE(options.debug, debug);
    QCOMPARE(options.targets, targets);
}

// With QtWidgets included, this main creates a QApplication, which the boxes and style sheet need.
QTEST_MAIN(AppShellTest)
#include "test_appshell.moc"
