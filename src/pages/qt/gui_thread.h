#pragma once
// The blocking hand-over to the GUI thread: a job thread's report or box
// runs on the thread of the Qt object that shows it, and the caller goes on
// once it has run, as a message sent to a window would.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <mutex>

// Runs `work` on `context`'s thread and returns once it has run; on that
// thread itself, at once. Qt hands the call over and back through futexes
// that ThreadSanitizer cannot see; `handover` states both hand-overs in a
// form it can. It is never held while the work runs, since work that shows
// a box runs an event loop that may take another thread's hand-over.
template <typename Work>
void RunOnObjectThread(QObject* context, std::mutex& handover, Work&& work) {
    if (QThread::currentThread() == context->thread()) {
        work();
        return;
    }
    const auto pass = [&handover] { std::lock_guard lock(handover); };
    pass();
    QMetaObject::invokeMethod(
        context,
        [&] {
            pass();
            work();
            pass();
        },
        Qt::BlockingQueuedConnection);
    pass();
}
