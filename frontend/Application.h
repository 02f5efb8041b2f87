// The application object and its top-level handler: an exception that escapes a
// window handler ends there, never unwinding through Qt's event loop. The
// runner's silent abort is dropped; any other exception's message is shown in
// the standard error box (through ShowMessage, so tests see it).
// UI thread only.
#pragma once

#include <QApplication>

#include <utility>

// Call inside a catch block: reports the exception being handled.
void ReportCurrentException();

// Runs `handler`, reporting whatever it throws.
template <class Handler> void RunGuarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ReportCurrentException();
    }
}

class TApplication final : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
