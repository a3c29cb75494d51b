/*
 * Lets a test drive the real window although its modal dialogs block the caller. answerDialogs()
 * runs an action, and timers firing inside each dialog's own event loop find the active modal
 * widget, pass it to the next expected answer, and close everything once a check fails or a scaled
 * time limit passes. The table helpers call widget methods and read cell items directly, with no
 * mouse events. OpenCatcher alters the process-wide PATH while it lives, and Card builds a FAT32
 * image in a temporary folder that its copies share; failures in the image helpers are passed on
 * to Qt Test.
 */
#include "ui_test_support.h"

#include "ui/mainwindow.h"
#include "ui/musicfiletablewidget.h"
#include "ui/musiclistform.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kWaitLimitMs = 5000;
constexpr int kPollMs = 10;

QString describe(const QWidget* widget)
{
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(widget->metaObject()->className()), widget->windowTitle());
}

// Closes every open modal widget, the innermost first; a dialog is rejected, so that its exec()
// returns once the event loop runs again.
void closeModalWidgets()
{
    // Asks for the active modal widget anew each round, since closing one exposes the one beneath.
    // The bound of 100 ends the loop even if closing keeps opening others.
    for (int left = 100; left > 0; --left) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            modal->hide();   // one that refuses to close
    }
}

// Polls for the dialogs while the action runs. Each poll arms the next one on a timer of its own,
// so that polling goes on inside any event loop an answer starts (a timer never fires again
// while its own callback runs).
class DialogAnswering {
public:
    explicit DialogAnswering(const QList<uitest::DialogAnswer>& answers)
        : _answers(answers)
        , _limitMs(uitest::waitLimitMs())
    {
        _sinceAnswer.start();
        schedulePoll();
    }

    QString result()
    {
        // With no failure noted, unused answers mean the action returned before their dialogs
        // opened: with three answers and _next at 1, the text says "1 of 3 dialogs answered".
        if (_failure.isEmpty() && _next < _answers.size())
            _failure = QStringLiteral("no %1 opened (%2 of %3 dialogs answered)")
                           .arg(QLatin1String(_answers.at(_next).type->className()))
                           .arg(_next)
                           .arg(_answers.size());
        return _failure;
    }

private:
    void schedulePoll()
    {
        // With _context as receiver, a shot still pending when this object is destroyed is
        // dropped, so the lambda never runs on a dead this.
        QTimer::singleShot(kPollMs, &_context, [this] { poll(); });
    }

    void poll()
    {
        schedulePoll();
        if (!_failure.isEmpty()) {   // after a failure nothing may wait for an answer
            closeModalWidgets();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (_next < _answers.size()) {
            const uitest::DialogAnswer& next = _answers.at(_next);
            // The cast also accepts subclasses, so an answer for QDialog matches a QMessageBox. A
            // modal widget of another class is left open while the time limit runs on.
            if (modal && next.type->cast(modal)) {
                ++_next;   // before the answer runs: the dialogs it opens are for the answers after it
                // A failed check stays recorded for the whole test function, so only a change from
                // false to true is blamed on this answer.
                const bool failedBefore = QTest::currentTestFailed();
                next.answer(modal);
                // Counts the next wait from the end of this answer, however long it took. A
                // failure set by a poll nested inside the answer is kept, as it came first.
                _sinceAnswer.restart();
                if (!failedBefore && QTest::currentTestFailed() && _failure.isEmpty())
                    fail(QStringLiteral("a check in the answer to the %1 failed").arg(QLatin1String(next.type->className())));
                return;
            }
            if (_sinceAnswer.elapsed() >= _limitMs)
                fail(QStringLiteral("waited %1 ms for a %2 to open%3")
                         .arg(_limitMs)
                         .arg(QLatin1String(next.type->className()))
                         .arg(modal ? QStringLiteral("; open instead: ") + describe(modal) : QString()));
            return;
        }
        // Every dialog is answered: one that stays open now has nobody to answer it. A progress
        // dialog waits for no answer; it closes when its work ends.
        if (!modal || qobject_cast<QProgressDialog*>(modal)) {
            _stray = nullptr;
            return;
        }
        // Each newly seen modal widget gets the full limit; the clock runs on only while the same
        // one stays active.
        if (_stray != modal) {
            _stray = modal;
            _sinceStray.start();
        } else if (_sinceStray.elapsed() >= _limitMs) {
            fail(QStringLiteral("%1 was still open %2 ms after the last answer").arg(describe(modal)).arg(_limitMs));
        }
    }

    void fail(const QString& why)
    {
        // Set before closing, so that every later poll takes the closing branch and shuts whatever
        // opens next.
        _failure = why;
        closeModalWidgets();
    }

    QObject _context;   // its timers end with it
    const QList<uitest::DialogAnswer> _answers;
    const int _limitMs;
    int _next = 0;
    QElapsedTimer _sinceAnswer;
    // A QPointer turns null when its widget is deleted, so a new widget at the same address is not
    // taken for the old one.
    QPointer<QWidget> _stray;
    QElapsedTimer _sinceStray;
    QString _failure;
};

} // namespace

namespace uitest {

int waitLimitMs()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("KAVRIN_TEST_TIMEOUT_SCALE").toDouble(&ok);
    // An unset, unreadable, zero or negative scale falls back to 5000 ms; "2" gives 10000 and
    // "0.5" gives 2500.
    return ok && scale > 0 ? static_cast<int>(kWaitLimitMs * scale) : kWaitLimitMs;
}

QString answerDialogs(const std::function<void()>& action, const QList<DialogAnswer>& answers)
{
    // Must exist before the action starts: the action may block in a dialog's exec(), and only the
    // poll armed here can then answer it.
    DialogAnswering answering(answers);
    action();
    return answering.result();
}

QList<SongFileRecord> records(const QStringList& names)
{
    QList<SongFileRecord> list;
    for (int i = 0; i < names.size(); ++i) {
        SongFileRecord r;
        r.setFileName(names.at(i));
        r.setOldIndex(i);
        list.append(r);
    }
    return list;
}

QStringList column(const QTableWidget* table, int col)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, col);
        // The placeholder tells a cell without an item from one whose text is empty.
        texts << (item ? item->text() : QStringLiteral("<none>"));
    }
    return texts;
}

void selectRow(QTableWidget* table, int row)
{
    table->clearSelection();
    table->setRangeSelected(QTableWidgetSelectionRange(row, 0, row, table->columnCount() - 1), true);
}

void moveToFront(MusicFileTableWidget* left, MusicFileTableWidget* right, int leftRow)
{
    left->on_cellPressed(leftRow, 1);
    selectRow(left, leftRow);
    // Row -1 names no existing row, which makes the drop go to the end of the list.
    right->trackDragOver(-1, left);
    right->dropRowsFrom(left);
}

MusicListForm* form(MainWindow& w, const char* name)
{
    // Gives null when the window has no such child, so left() and right() need both forms to
    // exist.
    return w.findChild<MusicListForm*>(QLatin1String(name));
}

MusicFileTableWidget* left(MainWindow& w)
{
    return form(w, "musicListFormLeft")->getTableWidget();
}

MusicFileTableWidget* right(MainWindow& w)
{
    return form(w, "musicListFormRight")->getTableWidget();
}

bool hasDropMark(const QTableWidget* table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int col = 0; col < table->columnCount(); ++col) {
            const QTableWidgetItem* item = table->item(row, col);
            if (item && item->background().style() == Qt::TexturePattern)
                return true;
        }
    }
    return false;
}

struct OpenCatcherFiles {
    QTemporaryDir dir;
};

OpenCatcher::OpenCatcher(int exitCode)
    : _files(std::make_unique<OpenCatcherFiles>())
    , _oldPath(qgetenv("PATH"))
{
    const QString script = _files->dir.filePath(QStringLiteral("xdg-open"));
    QFile f(script);
    if (f.open(QIODevice::WriteOnly)) {
        // Each call appends its first argument as one line to opened.log, then exits with the
        // given code.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
                    .arg(_files->dir.filePath(QStringLiteral("opened.log")))
                    .arg(exitCode)
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The script's folder goes first so that it wins the lookup; the old PATH follows so that
    // other programs are still found.
    qputenv("PATH", QFile::encodeName(_files->dir.path()) + ":" + _oldPath);
}

OpenCatcher::~OpenCatcher()
{
    // Runs before the members are destroyed, so PATH stops naming the temporary folder before that
    // is removed. Nested catchers must end in reverse order, as each restores the PATH it found.
    qputenv("PATH", _oldPath);
}

QStringList OpenCatcher::paths() const
{
    QFile log(_files->dir.filePath(QStringLiteral("opened.log")));
    // The log first appears when the script runs, so a missing file means nothing was opened.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace uitest

#include "support/fat_image.h"

namespace {

// The image helpers' failures fail the running Qt test function.
void reportToQtTest(const std::string& message, const char* file, int line)
{
    QTest::qFail(message.c_str(), file, line);
}

// The comma expression installs the reporter during static initialisation and yields true as the
// value to store.
const bool g_reporterInstalled = (testsupport::setFailureReporter(&reportToQtTest), true);

} // namespace

namespace uitest {

Card::Card(const QStringList& songs, const QString& folder)
    : _folder(folder)
{
    auto temp = std::make_shared<testsupport::TempDir>();
    // shared_ptr<void> keeps the TempDir deleter, so the header needs no knowledge of that type,
    // and the image lasts until the last copy of the Card is gone.
    _temp = temp;
    _img = temp->file("card.img");
    testsupport::makeFat32Image(_img, {"-n", "KAVRINTEST"});
    if (!folder.isEmpty())
        testsupport::makeDir(_img, folder.toStdString());
    int i = 0;
    // The contents "song 0", "song 1" and so on differ per song, so a file can still be recognised
    // after a rename. An empty folder gives "/name", the root.
    for (const QString& song : songs)
        put(folder + "/" + song, QByteArray("song ") + QByteArray::number(i++));
}

QString Card::image() const
{
    return QString::fromStdString(_img);
}

QString Card::target() const
{
    return image() + QStringLiteral("::") + (_folder.isEmpty() ? QStringLiteral("/") : _folder);
}

void Card::put(const QString& path, const QByteArray& content) const
{
    // The path counts from the image's root, not from _folder.
    testsupport::putFile(_img, path.toStdString(), content.toStdString());
}

QStringList Card::list() const
{
    QStringList names;
    for (const std::string& name : testsupport::listDir(_img, _folder.isEmpty() ? "/" : _folder.toStdString()))
        names << QString::fromStdString(name);
    return names;
}

bool Card::fsckClean() const
{
    std::string report;
    const bool clean = testsupport::fsckClean(_img, &report);
    if (!clean)
        qWarning("fsck.fat: %s", report.c_str());
    return clean;
}

} // namespace uitest
