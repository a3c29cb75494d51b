#pragma once
// The modal message boxes every window uses: fixed-size dialogs with relabelled standard buttons.
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

void showInfoBox(const QString& title, const QString& text, const QString& okText,
                 QWidget* parent = nullptr);
// Returns Yes or No; closing the box (close button, Escape) counts as No. details, when given, is
// the box's detailed text (shown on request, scrolled where long).
QMessageBox::StandardButton showQuestionBox(const QString& title, const QString& text,
                                            const QString& yesText, const QString& noText,
                                            QWidget* parent = nullptr, const QString& details = QString());
// A link in a box's text is never opened by the box itself: a click on it goes to `onLink`
// (when given), which decides whether to open it.
using BoxLinkHandler = std::function<void(const QString& link)>;
void showWarningBox(const QString& title, const QString& text, const QString& okText,
                    QWidget* parent = nullptr, const BoxLinkHandler& onLink = {});
// Save, Discard or Cancel; closing the box (close button, Escape) counts as Cancel.
QMessageBox::StandardButton showSaveChangesBox(const QString& title, const QString& text, const QString& saveText,
                                               const QString& discardText, const QString& cancelText,
                                               QWidget* parent = nullptr);

// Test-only answering of boxes, so that tests never need a person. While answering is on, every
// box still opens modally and runs its own event loop; from inside that loop it is answered with
// the next queued answer (or, when none is queued, closed as with Escape) and what it showed is
// recorded.
namespace messageboxtest {

struct ShownBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString detailedText;
    QStringList buttonTexts;   // in the order of the standard buttons (Ok; or Yes, No)
    QString detailsButtonText; // the button that shows the details, when there are any
    QString styleSheet;
    bool hasParent = false;
    bool modal = false;
    bool answered = false;     // false when no answer was queued and the box was closed
};

// An answer: the standard button to press, or NoButton to close the box with Escape. The action,
// when given, runs inside the box's event loop before the answer is given.
void startAnswering();
void stopAnswering();
void queueAnswer(QMessageBox::StandardButton button, std::function<void()> whileOpen = {});
int pendingAnswers();
QList<ShownBox> shownBoxes();
void clearShownBoxes();

} // namespace messageboxtest
