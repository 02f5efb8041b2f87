/*
 * A line edit that caps its text at Limit characters for every way text can arrive: typed keys,
 * pastes by key, menu or middle button, input-method commits and drops. Text that is too long is
 * cut to the room left, not refused, and the edit goes through QLineEdit so its undo history and
 * cursor stay consistent. Every path computes its room with Room, counting whatever the new text
 * will replace as freed.
 */
#include "LimitedEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

TLimitedEdit::TLimitedEdit(QWidget* parent) : QLineEdit(parent) {}

// The room left after removing the replaced characters: Limit 5, text "abcd" with 2 selected gives
// 5 - (4 - 2) = 3. The result can be negative when the text is already longer than Limit.
int TLimitedEdit::Room(int replaced) const {
    return Limit - (static_cast<int>(text().size()) - replaced);
}

void TLimitedEdit::LimitedInsert(const QString& inserted) {
    if (isReadOnly())
        return;
    const int room = Room(static_cast<int>(selectedText().size()));
    if (room <= 0 || inserted.isEmpty())
        return;
    insert(inserted.left(room)); // replaces the selection, keeps the undo history
}

void TLimitedEdit::LimitedPaste(QClipboard::Mode mode) {
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    // A line edit takes one line: what follows the first line break is dropped.
    LimitedInsert(pasted.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0));
}

void TLimitedEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        LimitedPaste();
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Only printable text typed without Ctrl or Meta counts as an insertion; shortcuts and editing
    // keys always reach QLineEdit.
    const bool insertsText = !typed.isEmpty() && typed.at(0).isPrint() &&
                             !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    // Keys that fit go through QLineEdit's own handling; only text that would overflow is cut
    // here.
    if (insertsText && !isReadOnly() &&
        Room(static_cast<int>(selectedText().size())) < typed.size()) {
        LimitedInsert(typed);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TLimitedEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    // A commit that replaces text frees that text's length; otherwise the selection it will
    // replace frees room.
    const int replaced = event->replacementLength() != 0 ? event->replacementLength()
                                                         : static_cast<int>(selectedText().size());
    const int room = std::max(0, Room(replaced));
    if (commit.size() <= room) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // A copy of the event carries the same preedit and attributes, with its commit cut to the room
    // left.
    QInputMethodEvent limited(event->preeditString(), event->attributes());
    limited.setCommitString(commit.left(room), event->replacementStart(),
                            event->replacementLength());
    QLineEdit::inputMethodEvent(&limited);
    event->setAccepted(limited.isAccepted());
}

void TLimitedEdit::dropEvent(QDropEvent* event) {
    if (isReadOnly() || !event->mimeData()->hasText()) {
        QLineEdit::dropEvent(event);
        return;
    }
    // Text moved within the field leaves its old place.
    const bool move = event->source() == this && event->dropAction() == Qt::MoveAction;
    // A move within the field removes the selected text first, so its length counts as freed.
    const int room = Room(move ? static_cast<int>(selectedText().size()) : 0);
    const QString dropped = event->mimeData()->text();
    if (dropped.size() <= room) {
        QLineEdit::dropEvent(event);
        return;
    }
    if (room <= 0) {
        event->ignore();
        return;
    }
    QMimeData cut;
    cut.setText(dropped.left(room));
    // The drop is rebuilt around the shortened text; cut lives on the stack and only has to
    // outlast this call.
    QDropEvent limited(event->position(), event->possibleActions(), &cut, event->buttons(),
                       event->modifiers(), event->type());
    limited.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&limited);
    // The action and acceptance are copied back, so the drag source sees what the edit did.
    event->setDropAction(limited.dropAction());
    event->setAccepted(limited.isAccepted());
}

void TLimitedEdit::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        // Every connection of the standard paste action is dropped and limited paste takes its
        // place; if no such action is found, the menu is shown unchanged.
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, [this] { LimitedPaste(); });
    }
    menu->exec(event->globalPos());
    event->accept();
}

void TLimitedEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the primary selection where the system has one.
    if (event->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection() && rect().contains(event->pos())) {
        // Deselecting makes the paste insert at the cursor instead of replacing the selected text.
        deselect();
        LimitedPaste(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}
