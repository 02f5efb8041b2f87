#include "FlEdit.h"

#include "Messages.h"
#include "NumberText.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaObject>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr char16_t LineFeed = 10;
constexpr char16_t CarriageReturn = 13;
constexpr char16_t Escape = 27;
constexpr char16_t BackspaceChar = 8;
constexpr char16_t DeleteChar = 127;

// The separator of the default locale as it is now.
QString CurrentSeparator() {
    const QString separator = QLocale().decimalPoint();
    return separator.isEmpty() ? QStringLiteral(".") : separator;
}

// Losing the focus to another window or to a popup menu does not leave the field, and getting
// it back from them does not enter it again.
bool KeepsInside(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

TFloatEdit::TFloatEdit(QWidget* parent)
    : QLineEdit(parent), FDecimalChar(CurrentSeparator().front()),
      FErrorMessage(NoText.toString()) {
    QLineEdit::setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Typed characters must arrive as key events, each one through the filter.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    SetValue(0);
}

void TFloatEdit::SetDigits(int digits) {
    if (digits == FDigits)
        return;
    FDigits = std::clamp(digits, 0, 18);
    SetValue(Value());
}

double TFloatEdit::Value() const {
    QString text = this->text();
    if (text.isEmpty() || text == u"-" || text == QString(FDecimalChar))
        text = QStringLiteral("0");
    double value = NumberText::Parse(text, CurrentSeparator()).value_or(FMin);
    if (value < FMin)
        value = FMin;
    if (value > FMax)
        value = FMax;
    return value;
}

void TFloatEdit::SetValue(double value) {
    // NaN compares with nothing and ends up at Max.
    if (!(value <= FMax)) {
        Message(FErrorMessage);
        value = FMax;
    }
    if (value < FMin) {
        Message(FErrorMessage);
        value = FMin;
    }
    const QString text = NumberText::Format(value, FDigits, CurrentSeparator());
    // setText would also move the caret and drop the selection.
    if (text != this->text())
        setText(text);
}

void TFloatEdit::SetMin(double min) {
    // A NaN bound would stop every comparison from clamping.
    if (std::isnan(min) || min == FMin)
        return;
    if (min > FMax) {
        ShowMessage(QStringLiteral("Min-Value has to be less than or equal to Max-Value !"));
        FMin = FMax;
    } else {
        FMin = min;
    }
    SetValue(Value());
}

void TFloatEdit::SetMax(double max) {
    if (std::isnan(max) || max == FMax)
        return;
    if (max < FMin) {
        ShowMessage(QStringLiteral("Max-Value has to be greater than or equal to Min-Value !"));
        FMax = FMin;
    } else {
        FMax = max;
    }
    SetValue(Value());
}

Qt::Alignment TFloatEdit::Alignment() const {
    const Qt::Alignment current = alignment();
    if (current & Qt::AlignHCenter)
        return Qt::AlignHCenter;
    return current & Qt::AlignRight ? Qt::AlignRight : Qt::AlignLeft;
}

void TFloatEdit::SetAlignment(Qt::Alignment alignment) {
    const Qt::Alignment horizontal = (alignment & Qt::AlignHCenter) ? Qt::AlignHCenter
                                     : (alignment & Qt::AlignRight) ? Qt::AlignRight
                                                                    : Qt::AlignLeft;
    if (horizontal != Alignment())
        QLineEdit::setAlignment(horizontal | Qt::AlignVCenter);
}

void TFloatEdit::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const QString text = event->text();
    // The character this key types, null for keys that type none (arrows, Delete, ...).
    QChar key;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = QChar(modifiers & Qt::ControlModifier ? LineFeed : CarriageReturn);
        break;
    case Qt::Key_Escape:
        key = QChar(Escape);
        break;
    case Qt::Key_Backspace:
        key = QChar(BackspaceChar);
        break;
    case Qt::Key_Delete:
        break;
    default:
        if (modifiers == Qt::ControlModifier ||
            modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            // Ctrl+letter types the control character of that letter (Ctrl+C is 3), which the
            // filter hands to the editing's shortcuts.
            if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
                key = QChar(char16_t(event->key() - Qt::Key_A + 1));
        } else if (text.size() == 1 && text.front() != QChar(DeleteChar)) {
            key = text.front();
        } else if (text.size() > 1) {
            for (const QChar c : text)
                TypeFiltered(c);
            event->accept();
            return;
        }
    }
    if (key.isNull()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const FilterResult result = FilterKey(key);
    if (result.type && result.key == key && key != QChar(CarriageReturn) &&
        key != QChar(LineFeed)) {
        // Unchanged: the editing sees the real key, so shortcuts and Escape behave as usual.
        QLineEdit::keyPressEvent(event);
        return;
    }
    Type(result);
    event->accept();
}

void TFloatEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Pre-edit text is not shown; committed characters are typed through the filter.
    for (const QChar c : event->commitString())
        TypeFiltered(c);
    event->accept();
}

TFloatEdit::FilterResult TFloatEdit::FilterKey(QChar key) {
    const auto pass = [&] {
        if (OnKeyPress)
            OnKeyPress(this, key);
        return FilterResult{true, key};
    };
    // The handler still hears of a refused or replaced key, but cannot bring it back.
    const auto discard = [&] {
        QChar heard = key;
        if (OnKeyPress)
            OnKeyPress(this, heard);
        return FilterResult{false, QChar()};
    };

    if (key == QChar(CarriageReturn) || key == QChar(LineFeed)) {
        key = QChar();
        if (OnEnterPress)
            OnEnterPress(this, key);
    }
    if (key == QChar(Escape)) {
        SetValue(FEnterValue);
        selectAll();
        return pass();
    }
    if (key.unicode() < 32)
        return pass();

    const bool digit = key >= u'0' && key <= u'9';
    const bool separator = key == FDecimalChar;
    const bool minus = key == u'-';
    if (!digit && !separator && !minus)
        return discard();

    const QString text = this->text();
    const bool selection = hasSelectedText();
    const int start = selection ? selectionStart() : cursorPosition();
    const int length = selection ? selectionLength() : 0;
    const QString before = text.left(start);
    const QString after = text.mid(start + length);
    const QString remainder = before + after;
    const QString candidate = before + key + after;

    if (separator && remainder.contains(FDecimalChar))
        return discard();
    if (minus && remainder.contains(u'-'))
        return discard();
    if (minus && !(FMin < 0))
        return discard();
    if (separator && FDigits == 0)
        return discard();
    const qsizetype separatorAt = candidate.indexOf(FDecimalChar);
    if (separatorAt >= 0 && candidate.size() - separatorAt - 1 > FDigits)
        return discard();
    if (minus && candidate.indexOf(u'-') != 0)
        return discard();
    // A lone sign or separator becomes a number right away, its last zero selected so that
    // the next digit replaces it.
    if (candidate == u"-") {
        discard();
        setText(QStringLiteral("-0"));
        setSelection(1, 1);
        return FilterResult{false, QChar()};
    }
    if (candidate == QString(FDecimalChar)) {
        discard();
        setText(QStringLiteral("0") + FDecimalChar + QStringLiteral("0"));
        setSelection(2, 1);
        return FilterResult{false, QChar()};
    }
    return pass();
}

void TFloatEdit::Type(FilterResult result) {
    if (!result.type)
        return;
    const char16_t key = result.key.unicode();
    if (key == BackspaceChar)
        backspace();
    else if (key >= 32 && key != DeleteChar)
        insert(QString(result.key));
    // Other control characters a handler left type nothing; Enter never breaks the line.
}

void TFloatEdit::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    if (!FInside || !KeepsInside(reason))
        FEnterValue = Value();
    FInside = true;
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
        reason == Qt::ShortcutFocusReason) {
        // QLineEdit would select the whole text when entered from the keyboard; this field
        // keeps the caret where it was.
        QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
        QLineEdit::focusInEvent(&plain);
        return;
    }
    QLineEdit::focusInEvent(event);
}

void TFloatEdit::focusOutEvent(QFocusEvent* event) {
    if (KeepsInside(event->reason())) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    FInside = false;
    if (text().isEmpty()) {
        {
            // Leaving an empty field is no exit: editingFinished stays quiet.
            const QSignalBlocker quiet(this);
            QLineEdit::focusOutEvent(event);
        }
        Reject(false);
        return;
    }
    QLineEdit::focusOutEvent(event);
    const QString separator = CurrentSeparator();
    const std::optional<double> number = NumberText::Parse(text(), separator);
    if (!number || *number < FMin || *number > FMax) {
        Reject(true);
        return;
    }
    // Read back what is shown, so Value matches the rounded text; rounding past a bound clamps.
    const QString formatted = NumberText::Format(*number, FDigits, separator);
    SetValue(NumberText::Parse(formatted, separator).value_or(*number));
}

void TFloatEdit::Reject(bool withMessage) {
    SetValue(FEnterValue);
    selectAll();
    FRetakeMessage = FRetakeMessage || withMessage;
    if (FRetakePending)
        return;
    FRetakePending = true;
    // The message and taking the focus back wait until the focus change under way is over:
    // inside it, the widget receiving the focus would get only half of the change.
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRetakePending = false;
            const bool message = std::exchange(FRetakeMessage, false);
            // Hidden (its window closed, its panel collapsed) or disabled: nothing to return to.
            if (!isVisible() || !isEnabled())
                return;
            if (message)
                Message(FErrorMessage);
            if (!hasFocus() && isVisible() && isEnabled())
                setFocus(Qt::OtherFocusReason);
            // Getting the focus back drops the selection.
            if (hasFocus())
                selectAll();
        },
        Qt::QueuedConnection);
}

void TFloatEdit::Message(const QString& text) const {
    if (text != NoText)
        ShowMessage(text);
}
