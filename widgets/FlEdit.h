// TFloatEdit: a one-line field for one bounded decimal number, always shown with a fixed
// count of decimals. It lets through only keys that can build such a number, checks and
// rewrites the text when the focus leaves, and puts back the number it held on entry on
// Escape or when it is left with a bad text.
//
// Everything here runs on the UI thread only.
#pragma once

#include <QLineEdit>

#include <functional>

class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;

class TFloatEdit : public QLineEdit {
    Q_OBJECT
    // Forms apply these in this order.
    Q_PROPERTY(int Digits READ Digits WRITE SetDigits)
    Q_PROPERTY(double Value READ Value WRITE SetValue)
    Q_PROPERTY(double Min READ Min WRITE SetMin)
    Q_PROPERTY(double Max READ Max WRITE SetMax)
    Q_PROPERTY(QString ErrorMessage READ ErrorMessage WRITE SetErrorMessage)
    Q_PROPERTY(Qt::Alignment Alignment READ Alignment WRITE SetAlignment)

public:
    // Sender is the field; Key may be changed by the handler.
    using TKeyPressEvent = std::function<void(TFloatEdit* Sender, QChar& Key)>;

    // ErrorMessage with this text shows nothing.
    static constexpr QStringView NoText{u"[No Text]"};

    // Right-aligned, 1 decimal, 0..99999999.9, showing 0 with one decimal. The key filter's
    // decimal separator is the default QLocale's at this moment and stays so.
    explicit TFloatEdit(QWidget* parent = nullptr);

    // Count of decimals shown, 0..18; a larger count is stored as 18.
    int Digits() const { return FDigits; }
    void SetDigits(int digits);

    // Reading never fails and never shows a message: "", "-" and the separator alone read as
    // 0, an unreadable text as Min, and the result is clamped into Min..Max. Assigning clamps
    // into Min..Max (showing ErrorMessage when it clamps) and rewrites the text.
    double Value() const;
    void SetValue(double value);

    // A bound that would cross the other one is refused with a message and the other bound
    // stored in its place. The number is then clamped silently into the new range.
    double Min() const { return FMin; }
    void SetMin(double min);
    double Max() const { return FMax; }
    void SetMax(double max);

    // Shown for an unreadable or out-of-range number, unless it is NoText.
    QString ErrorMessage() const { return FErrorMessage; }
    void SetErrorMessage(const QString& message) { FErrorMessage = message; }

    // Horizontal placement only: Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
    Qt::Alignment Alignment() const;
    void SetAlignment(Qt::Alignment alignment);

    // Raised for Enter and line feed, with Key 0; those never reach the text.
    TKeyPressEvent OnEnterPress;
    // Raised for every typed character the filter lets through or refuses; what the handler
    // leaves in Key is typed when the filter lets it through.
    TKeyPressEvent OnKeyPress;

    // uic sets a property P of a form by calling setP(); these take those calls. setAlignment
    // also takes QLineEdit's own alignment property through a TFloatEdit pointer.
    void setDigits(int digits) { SetDigits(digits); }
    void setValue(double value) { SetValue(value); }
    void setMin(double min) { SetMin(min); }
    void setMax(double max) { SetMax(max); }
    void setErrorMessage(const QString& message) { SetErrorMessage(message); }
    void setAlignment(Qt::Alignment alignment) { SetAlignment(alignment); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct FilterResult {
        bool type; // hand `key` to the editing
        QChar key; // as the handlers left it
    };
    FilterResult FilterKey(QChar key);
    void Type(FilterResult result);
    void TypeFiltered(QChar key) { Type(FilterKey(key)); }
    void Reject(bool withMessage);
    void Message(const QString& text) const;

    int FDigits = 1;
    double FMin = 0;
    double FMax = 99999999.9;
    QChar FDecimalChar;
    QString FErrorMessage;
    double FEnterValue = 0;
    // Between entering and leaving; a window losing activation or a popup does not leave.
    bool FInside = false;
    bool FRetakePending = false;
    bool FRetakeMessage = false;
};
