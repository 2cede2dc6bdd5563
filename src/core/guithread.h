#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <exception>

// Runs `work` on the application's thread and waits for it: the desktop clipboard (and other
// GUI objects) belong to that thread, and a run on a worker asks there. An exception thrown by
// `work` comes back to the caller.
template <typename F> void onGuiThread(F &&work) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}
