#include "Application.h"
#include "Errors.h"
#include "Messages.h"

#include <exception>

void ReportCurrentException() {
    try {
        throw;
    } catch (const EAbort&) {
        // Already reported through the runner's error event.
    } catch (const std::exception& e) {
        ShowMessage(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowMessage(QStringLiteral("Unknown exception"));
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}
