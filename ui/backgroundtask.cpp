#include "ui/backgroundtask.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>

namespace {

// How long work may take before the dialog appears.
constexpr int kMomentMs = 400;

bool& runningFlag()
{
    static bool running = false;
    return running;
}

// Swallows the user's input to one window (mouse, keys, wheel, drops) while work runs on its
// data; painting, timers and the progress dialog go on.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget* window) : _window(window) { qApp->installEventFilter(this); }
    ~InputBlocker() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Close: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == _window) {
                event->ignore();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    QWidget* _window;
};

} // namespace

bool backgroundTaskRunning()
{
    return runningFlag();
}

int runInBackground(QWidget* window, const QString& title, const QString& label,
                    const std::function<int(TaskProgress&)>& work)
{
    InputBlocker blocker(window);
    runningFlag() = true;

    QProgressDialog dialog(label, QString(), 0, 0, window);
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setCancelButton(nullptr);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMinimumDuration(kMomentMs);
    dialog.setValue(0);   // starts the dialog's clock: it shows itself after the moment

    TaskProgress progress;
    QObject::connect(&progress, &TaskProgress::progressed, &dialog, [&dialog](int done, int total) {
        if (dialog.maximum() != total)
            dialog.setMaximum(total);
        dialog.setValue(done);
    }, Qt::QueuedConnection);

    int result = 1;
    QEventLoop loop;
    QThread* thread = QThread::create([&] { result = work(progress); });
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    if (!thread->isFinished())
        loop.exec();   // input to the window is dropped by the blocker, not kept for later
    thread->wait();
    delete thread;
    dialog.hide();   // progress reports still queued go with the dialog
    runningFlag() = false;
    return result;
}
