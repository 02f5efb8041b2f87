/*
 * Implements the window's seam with Qt's modal dialogs and the desktop's URL handler; each dialog
 * lives on the stack, runs through exec() and yields a value only when accepted with a file or
 * colour chosen. ViewReport opens the report in a viewer window of its own instead of the
 * desktop's default.
 */
#include "WindowServices.h"

#include "ViewerWindow.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

std::optional<QString> TDesktopServices::OpenFile(QWidget* owner, const QString& filter,
                                                  bool executablesOnly, const QString& fileName) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    // Qt's own dialog: the system's one cannot be limited to executable files.
    dialog.setOption(QFileDialog::DontUseNativeDialog, executablesOnly);
    // Directories stay listed so that the user can move between folders while only executable
    // files are offered.
    if (executablesOnly)
        dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    if (!fileName.isEmpty()) {
        const QFileInfo info(fileName);
        // An absolute name opens its folder when that exists and puts the bare file name in the
        // name box; a relative name goes in as typed.
        if (info.isAbsolute() && info.dir().exists())
            dialog.setDirectory(info.dir());
        dialog.selectFile(info.isAbsolute() ? info.fileName() : fileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> TDesktopServices::SaveFile(QWidget* owner, const QString& title,
                                                  const QString& filter, const QString& fileName) {
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    if (!fileName.isEmpty()) {
        const QFileInfo info(fileName);
        if (info.isAbsolute() && info.dir().exists())
            dialog.setDirectory(info.dir());
        // Here even a relative name loses its folder part.
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QColor> TDesktopServices::PickColor(QWidget* owner, const QColor& initial) {
    QColorDialog dialog(initial, owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedColor();
}

bool TDesktopServices::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void TDesktopServices::ViewReport(QWidget* owner, const QString& path) {
    viewer::ViewerWindow::openReport(path, owner);
}
