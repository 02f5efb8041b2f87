// Shows the four numeric fields of the main window's settings. Given a file name, it saves a
// picture of the window there once the window is on screen, and quits.
#include "FlEdit.h"
#include "ui_FourFields.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    Ui::FourFields form;
    form.setupUi(&window);
    window.show();
    // The caret in a field shows how a focused field looks.
    form.FE_CritLevel->setFocus(Qt::OtherFocusReason);

    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2)
        return QApplication::exec();
    QTimer::singleShot(0, &window, [&] {
        const bool saved = window.grab().save(arguments.at(1));
        QApplication::exit(saved ? 0 : 1);
    });
    return QApplication::exec();
}
