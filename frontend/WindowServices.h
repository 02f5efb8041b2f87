// The window's way to the user's dialogs and to the desktop: one seam, so that
// tests answer the dialogs and see what the window would open.
// UI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

class IWindowServices {
public:
    virtual ~IWindowServices() = default;

    // The open dialog: the chosen existing file's full path, or nothing when the
    // user cancels. `filter` is a name filter ("Tucson files (*)"); with
    // `executablesOnly` the dialog lists only files the user may run.
    // `fileName` stands in the dialog's name box when it opens.
    virtual std::optional<QString> OpenFile(QWidget* owner, const QString& filter,
                                            bool executablesOnly, const QString& fileName) = 0;
    // The save dialog: asks before an existing file is chosen; the chosen path, or
    // nothing when the user cancels.
    virtual std::optional<QString> SaveFile(QWidget* owner, const QString& title,
                                            const QString& filter, const QString& fileName) = 0;
    // The colour dialog, preset with `initial`; nothing when cancelled.
    virtual std::optional<QColor> PickColor(QWidget* owner, const QColor& initial) = 0;
    // Opens a document or web address with the desktop's viewer; false when the
    // desktop has no way to open it (no launcher, nothing that takes the file).
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Shows the report a run wrote, with `owner` the window that asks. Our
    // crossdating view stands in for the system's text editor; where a seam
    // does not provide one, the desktop's viewer opens the file.
    virtual void ViewReport(QWidget* owner, const QString& path) {
        (void)owner;
        OpenUrl(QUrl::fromLocalFile(path));
    }
};

// The real dialogs and the desktop's viewers.
class TDesktopServices final : public IWindowServices {
public:
    std::optional<QString> OpenFile(QWidget* owner, const QString& filter, bool executablesOnly,
                                    const QString& fileName) override;
    std::optional<QString> SaveFile(QWidget* owner, const QString& title, const QString& filter,
                                    const QString& fileName) override;
    std::optional<QColor> PickColor(QWidget* owner, const QColor& initial) override;
    bool OpenUrl(const QUrl& url) override;
    // A crossdating view of its own, closed with `owner`.
    void ViewReport(QWidget* owner, const QString& path) override;
};
