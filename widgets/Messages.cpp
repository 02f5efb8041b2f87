#include "Messages.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace {

MessageSink& CurrentSink() {
    static MessageSink sink;
    return sink;
}

} // namespace

void ShowMessage(const QString& text) {
    // A copy, so that a sink may replace itself while it runs.
    if (const MessageSink sink = CurrentSink()) {
        sink(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

MessageSink SetMessageSink(MessageSink sink) {
    return std::exchange(CurrentSink(), std::move(sink));
}
