// An edit whose typed text stops at a limit while a longer text set by the
// program stays whole (and can still be shortened by the user). UI thread only.
#pragma once

#include <QLineEdit>

class TLimitedEdit final : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int TypedLimit READ TypedLimit WRITE SetTypedLimit)
public:
    explicit TLimitedEdit(QWidget* parent = nullptr);

    int TypedLimit() const { return Limit; }
    void SetTypedLimit(int limit) { Limit = limit; }

protected:
    // Every way the user puts text in: keys (paste shortcuts included), input
    // methods, drops, the context menu's paste and the middle button's.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    template <class Edit> void Limited(Edit&& edit);
    int Limit = 32767;
};
