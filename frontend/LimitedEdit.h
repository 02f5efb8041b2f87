// An edit whose typed and pasted text stops at a limit while a longer text set by
// the program stays whole. Editing is otherwise the line edit's own: a selection
// is replaced, the caret stays where the user put it, undo works. UI thread only.
#pragma once

#include <QClipboard>
#include <QLineEdit>

class TLimitedEdit final : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int TypedLimit READ TypedLimit WRITE SetTypedLimit)
public:
    explicit TLimitedEdit(QWidget* parent = nullptr);

    int TypedLimit() const { return Limit; }
    // Applies to the user's next edits; the text is left as it is.
    void SetTypedLimit(int limit) { Limit = limit; }

    // Inserts as much of `text` as the limit leaves room for, in place of the
    // selection or at the caret, as typing would.
    void LimitedInsert(const QString& text);
    void LimitedPaste(QClipboard::Mode mode = QClipboard::Clipboard);

protected:
    // Every way the user puts text in: typed keys and the paste shortcuts, input
    // methods, drops, the context menu's paste and the middle button's.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // How many characters an insertion that replaces `replaced` of them may add.
    int Room(int replaced) const;
    int Limit = 32767;
};
