// Qt 6 passes queued calls and posted events between threads through futexes
// inside its own libraries, which are not built with ThreadSanitizer: the
// allocation of an event or call object on one thread and its use and
// deletion on the other look unordered to it. Only Qt's own hand-over frames
// are named here; data of ours that crosses threads is ordered by our locks.
// ThreadSanitizer asks for this function by name; other builds ignore it.

extern "C" const char* __tsan_default_suppressions() {
    return "race:invokeMethod\n"
           "race:QCoreApplicationPrivate::sendPostedEvents\n"
           "race:QMetaCallEvent::~QMetaCallEvent\n"
           // Qt's own worker pool (icons and fonts for the boxes).
           "race:QThreadPoolPrivate::enqueueTask\n"
           "race:QRunnable::create\n";
}
