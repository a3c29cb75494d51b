/*
 * Builds and runs the program's modal message boxes. The public functions differ only in icon,
 * buttons and labels and all go through runBox(), which blocks until the box closes and turns the
 * way it closed into a button. When answering is switched on, runBox() also starts a timer that
 * lets a queued answer operate the box from inside its own event loop. The queue and the records
 * of shown boxes live in one shared state, which the functions in messageboxtest control.
 */
#include "ui_support/messageboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QTimer>

#include <memory>

namespace {

// One prepared reply: the button to click, and an optional function to run first while the box is
// still open. NoButton stands for Escape.
struct QueuedAnswer {
    QMessageBox::StandardButton button;
    std::function<void()> whileOpen;
};

// The switch, the replies still to be used, oldest first, and a record of each box that was
// answered from inside its loop.
struct TestAnswering {
    bool on = false;
    QQueue<QueuedAnswer> answers;
    QList<messageboxtest::ShownBox> shown;
};

// Created at the first call and shared by everything in the file from then on.
TestAnswering& testAnswering()
{
    static TestAnswering state;
    return state;
}

// The context name must match the one in the QT_TRANSLATE_NOOP marks, otherwise the translation is
// not found.
QString boxText(const char* text)
{
    return QCoreApplication::translate("MessageBoxes", text);
}

// Answers the open box from inside its event loop, as a person would: a click or Escape.
void answerFromInsideLoop(QMessageBox* box)
{
    TestAnswering& t = testAnswering();
    messageboxtest::ShownBox record;
    record.icon = box->icon();
    record.title = box->windowTitle();
    record.text = box->text();
    record.detailedText = box->detailedText();
    for (QAbstractButton* b : box->buttons()) {
        // The details button is no standard button, so it is recognised by its action role and
        // recorded apart from the others.
        if (box->standardButton(b) != QMessageBox::NoButton)
            record.buttonTexts << b->text();
        else if (box->buttonRole(b) == QMessageBox::ActionRole)
            record.detailsButtonText = b->text();
    }
    record.styleSheet = box->styleSheet();
    record.hasParent = box->parentWidget() != nullptr;
    record.modal = box->isModal() && box->isVisible();

    // With an empty queue this default remains: the box is closed by Escape and its record keeps
    // answered unset, so the run does not hang on an unexpected box.
    QueuedAnswer answer{QMessageBox::NoButton, {}};
    if (!t.answers.isEmpty()) {
        answer = t.answers.dequeue();
        record.answered = true;
    }
    // Stored before whileOpen runs, so that function already finds this box as the last of
    // shownBoxes().
    t.shown.append(record);

    // whileOpen may run code that destroys the box; the guarded pointer then becomes null and the
    // box is not touched again.
    QPointer<QMessageBox> guard(box);
    if (answer.whileOpen)
        answer.whileOpen();
    if (!guard)
        return;
    // A queued button that the box does not have gives null too, and so also ends in Escape.
    QAbstractButton* button = answer.button == QMessageBox::NoButton ? nullptr : box->button(answer.button);
    if (button) {
        button->click();
    } else {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &escape);
    }
}

// Returns the clicked button after mapping a close without one to the negative answer. Labels pair
// a standard button with its text, and an empty onLink or details leaves that feature out.
QMessageBox::StandardButton runBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                   QMessageBox::StandardButtons buttons,
                                   const QList<QPair<QMessageBox::StandardButton, QString>>& labels,
                                   QWidget* parent, const BoxLinkHandler& onLink = {},
                                   const QString& details = QString())
{
    QMessageBox box(icon, title, text, buttons, parent,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // The box's own label would hand any link of its text to the desktop.
    if (QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        // Without a handler a clicked link therefore does nothing.
        label->setOpenExternalLinks(false);
        if (onLink)
            QObject::connect(label, &QLabel::linkActivated, &box, onLink);
    }
    box.setStyleSheet(QStringLiteral("*{font-size:24px}  QPushButton{font-size:16px}"));
    if (!details.isEmpty()) {
        // This call creates the details button, so it must come before the loop that looks for it.
        box.setDetailedText(details);
        // The details button in the window's language (the toolkit's own label is English),
        // following the details as they are shown and hidden.
        for (QAbstractButton* b : box.buttons()) {
            if (box.buttonRole(b) != QMessageBox::ActionRole)
                continue;
            // The box sets its own label as it is shown and on each click: this one replaces it
            // right after, once the box's own handling is over.
            auto shown = std::make_shared<bool>(false);
            // The flag is held by shared pointer because the timers and the click handler use it
            // after this block has ended, and both must see the same value.
            const auto label = [b, shown] {
                b->setText(*shown ? boxText(QT_TRANSLATE_NOOP("MessageBoxes", "隐藏详细信息…"))
                                  : boxText(QT_TRANSLATE_NOOP("MessageBoxes", "显示详细信息…")));
            };
            QTimer::singleShot(0, &box, label);
            QObject::connect(b, &QAbstractButton::clicked, &box, [b, shown, label] {
                *shown = !*shown;
                QTimer::singleShot(0, b, label);
            });
        }
    }
    for (const auto& label : labels) {
        if (QAbstractButton* b = box.button(label.first)) {
            b->setText(label.second);
            b->setMinimumSize(60, 30);
        }
    }
    if (buttons.testFlag(QMessageBox::No))
        box.setEscapeButton(QMessageBox::No);
    // Comes second, so Cancel wins over No if a box has both.
    if (buttons.testFlag(QMessageBox::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    // Modal to the whole application, with or without a parent.
    box.setWindowModality(Qt::ApplicationModal);

    // Started before exec(), which blocks; the zero timer fires once the box's event loop runs.
    // With the box as context, the call is dropped if the box is gone.
    if (testAnswering().on)
        QTimer::singleShot(0, &box, [&box] { answerFromInsideLoop(&box); });
    box.exec();

    QAbstractButton* clicked = box.clickedButton();
    // A box closed without a button gives NoButton here. With a No button, everything but Yes
    // becomes No; with a Cancel button, NoButton becomes Cancel. A box with only OK may return
    // NoButton.
    QMessageBox::StandardButton result = clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
    if (buttons.testFlag(QMessageBox::No) && result != QMessageBox::Yes)
        result = QMessageBox::No;
    if (buttons.testFlag(QMessageBox::Cancel) && result == QMessageBox::NoButton)
        result = QMessageBox::Cancel;
    return result;
}

} // namespace

void showInfoBox(const QString& title, const QString& text, const QString& okText, QWidget* parent)
{
    runBox(QMessageBox::Information, title, text, QMessageBox::Ok, {{QMessageBox::Ok, okText}}, parent);
}

// The result is either Yes or No, so callers need no third case; closing the box counts as No.
QMessageBox::StandardButton showQuestionBox(const QString& title, const QString& text,
                                            const QString& yesText, const QString& noText,
                                            QWidget* parent, const QString& details)
{
    return runBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                  {{QMessageBox::Yes, yesText}, {QMessageBox::No, noText}}, parent, {}, details);
}

void showWarningBox(const QString& title, const QString& text, const QString& okText, QWidget* parent,
                    const BoxLinkHandler& onLink)
{
    // The handler runs while the box is still open, since activating a link does not close it by
    // itself.
    runBox(QMessageBox::Warning, title, text, QMessageBox::Ok, {{QMessageBox::Ok, okText}}, parent,
           onLink);
}

// Closing the box or pressing Escape gives Cancel, so changes are discarded only after a click on
// that button.
QMessageBox::StandardButton showSaveChangesBox(const QString& title, const QString& text, const QString& saveText,
                                               const QString& discardText, const QString& cancelText,
                                               QWidget* parent)
{
    return runBox(QMessageBox::Question, title, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                  {{QMessageBox::Save, saveText}, {QMessageBox::Discard, discardText}, {QMessageBox::Cancel, cancelText}},
                  parent);
}

namespace messageboxtest {

// Also clears what an earlier run left behind, so answers must be queued after this call.
void startAnswering()
{
    TestAnswering& t = testAnswering();
    t.on = true;
    t.answers.clear();
    t.shown.clear();
}

// The records stay, so shownBoxes() can still be read afterwards; unused answers are dropped.
void stopAnswering()
{
    TestAnswering& t = testAnswering();
    t.on = false;
    t.answers.clear();
}

// Answers are used in the order they were queued, one per box. A box opened from inside whileOpen
// takes the next one.
void queueAnswer(QMessageBox::StandardButton button, std::function<void()> whileOpen)
{
    testAnswering().answers.enqueue({button, std::move(whileOpen)});
}

// A number above zero at the end of a run means that fewer boxes appeared than answers were
// queued.
int pendingAnswers()
{
    return testAnswering().answers.size();
}

// Returns a copy of the list, which a later clearShownBoxes() does not change.
QList<ShownBox> shownBoxes()
{
    return testAnswering().shown;
}

// Leaves the queued answers and the switch as they are, so a run can go on with fresh records.
void clearShownBoxes()
{
    testAnswering().shown.clear();
}

} // namespace messageboxtest
