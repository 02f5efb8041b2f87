#include "LimitedEdit.h"

#include <algorithm>

TLimitedEdit::TLimitedEdit(QWidget* parent) : QLineEdit(parent) {}

template <class Edit> void TLimitedEdit::Limited(Edit&& edit) {
    // The limit holds only while the user's edit runs, so that setText is never
    // cut short; it is never below the current length, so nothing is cut now.
    const int unlimited = 32767;
    setMaxLength(std::max(Limit, static_cast<int>(text().size())));
    edit();
    setMaxLength(unlimited);
}

void TLimitedEdit::keyPressEvent(QKeyEvent* event) {
    Limited([&] { QLineEdit::keyPressEvent(event); });
}

void TLimitedEdit::inputMethodEvent(QInputMethodEvent* event) {
    Limited([&] { QLineEdit::inputMethodEvent(event); });
}

void TLimitedEdit::dropEvent(QDropEvent* event) {
    Limited([&] { QLineEdit::dropEvent(event); });
}

void TLimitedEdit::contextMenuEvent(QContextMenuEvent* event) {
    Limited([&] { QLineEdit::contextMenuEvent(event); });
}

void TLimitedEdit::mouseReleaseEvent(QMouseEvent* event) {
    Limited([&] { QLineEdit::mouseReleaseEvent(event); });
}
