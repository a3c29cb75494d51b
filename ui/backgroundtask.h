#pragma once
// Runs a long piece of work (a save, a load) off the GUI thread so that the window keeps
// repainting: input to the window is held back meanwhile (its tables stay as they are), and
// when the work takes longer than a moment a progress dialog shows how far it is.
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// What the work reports while it runs; safe to call from the worker thread.
class TaskProgress : public QObject {
    Q_OBJECT

public:
    void report(int done, int total) { emit progressed(done, total); }

signals:
    void progressed(int done, int total);
};

// Runs work on a worker thread and returns its result once it has finished; the event loop runs
// meanwhile. window: the window whose input is held back; label: the dialog's text.
int runInBackground(QWidget* window, const QString& title, const QString& label,
                    const std::function<int(TaskProgress&)>& work);

// True while runInBackground has work running (for timers and queued signals that must not
// start other work on the volume meanwhile).
bool backgroundTaskRunning();
