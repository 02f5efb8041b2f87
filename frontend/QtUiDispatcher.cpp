#include "QtUiDispatcher.h"

#include <QThread>

#include <exception>

QtUiDispatcher::QtUiDispatcher(QObject* parent) : QObject(parent) {}

bool QtUiDispatcher::IsUiThread() const {
    return QThread::currentThread() == thread();
}

void QtUiDispatcher::Synchronize(const std::function<void()>& operation) {
    if (IsUiThread()) {
        operation();
        return;
    }
    // The operation runs inside Qt's event loop (the main loop, a modal loop or a
    // processEvents wait); its exception must not unwind through the loop, so it
    // is carried back and raised here.
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        this,
        [&operation, &failure] {
            try {
                operation();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void QtUiDispatcher::Post(std::function<void()> operation) {
    QMetaObject::invokeMethod(this, std::move(operation), Qt::QueuedConnection);
}
