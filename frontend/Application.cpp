#include "Application.h"
#include "Errors.h"
#include "Messages.h"
#include "Registry.h"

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

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // What the program keeps through QSettings (the crossdating view's recent reports and
    // folders) goes beside the window's settings, under the same organisation.
    QCoreApplication::setOrganizationName(QString::fromLatin1(SettingsOrganization));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}
