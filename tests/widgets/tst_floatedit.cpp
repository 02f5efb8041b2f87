// The numeric edit field: its number text, the key filter typed into a real field, reading and
// assigning Value, the setters, and the check when the focus leaves.
#include "FlEdit.h"
#include "Messages.h"
#include "NumberText.h"
#include "QtTestMain.h"
#include "ui_FourFields.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Collects the messages shown meanwhile instead of opening boxes.
class MessageLog {
public:
    // The sink lambda appends each message text to messages, and the sink it replaces is kept in
    // previous. Members are initialised in declaration order, so messages exists before the sink
    // can be called.
    MessageLog() : previous(SetMessageSink([this](const QString& text) { messages << text; })) {}
    // Puts the earlier sink back so that later messages do not reach a lambda holding a pointer to
    // this destroyed log.
    ~MessageLog() { SetMessageSink(previous); }
    // Copying is deleted because the installed lambda captures this. A copy would leave the sink
    // writing into the original object.
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // Holds one entry per message, in the order shown. An empty message text still adds an entry,
    // as assigningValue expects.
    QStringList messages;

private:
    MessageSink previous;
};

// A field's text with its caret or selection: "12^" caret behind 12, "1.2[5]" the 5 selected.
void Apply(QLineEdit& edit, QString state) {
    // Brackets are looked for first, and a state with brackets ignores any caret. For "1.2[5]",
    // open is 3 and close is 5. Removing at close first keeps open valid, which leaves the text
    // "1.25" and a selection at 3 of length 5-3-1=1, the "5".
    const qsizetype open = state.indexOf(u'[');
    if (open >= 0) {
        const qsizetype close = state.indexOf(u']');
        state.remove(close, 1);
        state.remove(open, 1);
        edit.setText(state);
        edit.setSelection(int(open), int(close - open - 1));
        return;
    }
    // Without a marker the caret goes to the end. For "12^", caret is 2, the text becomes "12" and
    // the cursor is set to 2. For "12", indexOf gives -1, so the cursor goes to state.size(), also
    // 2.
    const qsizetype caret = state.indexOf(u'^');
    state.remove(u'^');
    edit.setText(state);
    edit.setCursorPosition(int(caret >= 0 ? caret : state.size()));
}

// Does the reverse of Apply, so a test can compare a field's text and caret with one string. The
// closing bracket is inserted first so that selectionStart still indexes the right character. A
// field holding "1.27" with the cursor at 4 and no selection gives "1.27^".
QString Describe(const QLineEdit& edit) {
    QString state = edit.text();
    if (edit.hasSelectedText()) {
        state.insert(edit.selectionStart() + edit.selectionLength(), u']');
        state.insert(edit.selectionStart(), u'[');
    } else {
        state.insert(edit.cursorPosition(), u'^');
    }
    return state;
}

// Turns each character into a separate key click, so every one passes through the field's key
// handling as a real key event. The list is stored as a data column and replayed with simulate.
QTestEventList Keys(const QString& text) {
    QTestEventList events;
    events.addKeyClicks(text);
    return events;
}

// A single named key, for keys that have no printable character, such as Return, Backspace, or
// Ctrl+A.
QTestEventList Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTestEventList events;
    events.addKeyClick(key, modifiers);
    return events;
}

// A window holding a plain line edit and, behind it in the tab order, the field.
struct FocusForm {
    // The window becomes the parent of both edits when the layout places them. That is why the raw
    // news below need no delete of their own.
    QWidget window;
    QLineEdit* other = new QLineEdit;
    // Constructed after other, so with no explicit tab order Tab goes from other to field.
    // enteringDoesNotSelect depends on this.
    TFloatEdit* field = new TFloatEdit;

    FocusForm() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(field);
        // Digits is set before SetValue so that the entry text is "5.00", the value that
        // exitCheck_data and the Escape tests expect to see restored. Min keeps its default of 0.
        field->SetDigits(2);
        field->SetMax(100);
        field->SetErrorMessage(QStringLiteral("Out of range"));
        field->SetValue(5);
    }
    // Focus tests need an active window, otherwise setFocus does not give hasFocus. Callers wrap
    // the result in QVERIFY, so a platform that never activates the window fails the test instead
    // of hanging.
    bool Show() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// Matches the text FocusForm gives its field, so messages raised by that field compare equal to
// it.
const QString OutOfRange = QStringLiteral("Out of range");

} // namespace

// QtTest runs each private slot as a test function. A slot named with a _data suffix supplies the
// rows for the slot of the same name without the suffix.
class TestFloatEdit : public QObject {
    Q_OBJECT

private slots:
    // Forcing the C locale before and after each test makes "." the separator and stops the German
    // default set in separatorChangeWhileFieldLives from reaching other tests.
    void init() { QLocale::setDefault(QLocale::c()); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void formatsNumbers_data();
    void formatsNumbers();
    void readsNumbers_data();
    void readsNumbers();

    void newFieldDefaults();
    void formConfiguresFields();

    void keyFilter_data();
    void keyFilter();
    void keyEvents();
    void committedInputIsFiltered();

    void readingValue_data();
    void readingValue();
    void assigningValue_data();
    void assigningValue();
    void digitsSetter();
    void boundSetters();

    void exitCheck_data();
    void exitCheck();
    void pastedTextIsNotFiltered();
    void escapeRestoresEntryValue();
    void enteringDoesNotSelect();
    void popupOrOtherWindowIsNoExit_data();
    void popupOrOtherWindowIsNoExit();
    void noFightForFocus_data();
    void noFightForFocus();

    void separatorChangeWhileFieldLives();
};

// 2.675 and 9.995 cannot be represented exactly in binary. The rows expect "2.68" and "10.00", so
// Format must round the decimal form half up, and the last row shows the carry reaching the whole
// part. A negative value that rounds to zero loses its sign.
void TestFloatEdit::formatsNumbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero with one decimal") << 0.0 << 1 << "."
                                           << "0.0";
    QTest::newRow("no separator without decimals") << 32.0 << 0 << "."
                                                   << "32";
    QTest::newRow("pads with zeros") << 2.5 << 2 << "."
                                     << "2.50";
    QTest::newRow("rounds the decimal form half up") << 2.675 << 2 << "."
                                                     << "2.68";
    QTest::newRow("rounding carries") << 9.995 << 2 << "."
                                      << "10.00";
    QTest::newRow("negative half away from zero") << -0.5 << 0 << "."
                                                  << "-1";
    QTest::newRow("negative rounding to zero has no sign") << -0.004 << 2 << "."
                                                           << "0.00";
    QTest::newRow("negative zero has no sign") << -0.0 << 1 << "."
                                               << "0.0";
    QTest::newRow("no digit grouping") << 1234567.0 << 0 << "."
                                       << "1234567";
    QTest::newRow("largest default") << 99999999.9 << 1 << "."
                                     << "99999999.9";
    QTest::newRow("18 decimals without binary noise") << 0.3281 << 18 << "."
                                                      << "0.328100000000000000";
    QTest::newRow("tiny rounds to zero") << 1e-30 << 4 << "."
                                         << "0.0000";
    QTest::newRow("big whole number") << 1e20 << 0 << "."
                                      << "100000000000000000000";
    QTest::newRow("regional comma") << 0.3281 << 4 << ","
                                    << "0,3281";
}

void TestFloatEdit::formatsNumbers() {
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    // Calls the formatter directly, with no field involved, so these rows test number text alone.
    QCOMPARE(NumberText::Format(value, digits, separator), expected);
}

// In rows whose readable is false, the value column is never compared. Examples: "-." and "." read
// as 0, a value too large to represent is unreadable, and an underflow such as 1e-400 reads as 0.
void TestFloatEdit::readsNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("value");

    QTest::newRow("whole") << "12"
                           << "." << true << 12.0;
    QTest::newRow("blanks around") << " \t2.5  "
                                   << "." << true << 2.5;
    QTest::newRow("plus sign") << "+3"
                               << "." << true << 3.0;
    QTest::newRow("minus sign") << "-3.25"
                                << "." << true << -3.25;
    QTest::newRow("separator alone reads 0") << "."
                                             << "." << true << 0.0;
    QTest::newRow("sign and separator read 0") << "-."
                                               << "." << true << 0.0;
    QTest::newRow("trailing separator") << "7."
                                        << "." << true << 7.0;
    QTest::newRow("exponent") << "1E2"
                              << "." << true << 100.0;
    QTest::newRow("signed lower-case exponent") << "2.5e-1"
                                                << "." << true << 0.25;
    QTest::newRow("regional comma") << "1,5"
                                    << "," << true << 1.5;
    QTest::newRow("too small reads 0") << "1e-400"
                                       << "." << true << 0.0;
    QTest::newRow("empty") << ""
                           << "." << false << 0.0;
    QTest::newRow("sign alone") << "-"
                                << "." << false << 0.0;
    QTest::newRow("letters") << "12a"
                             << "." << false << 0.0;
    QTest::newRow("second separator") << "1.2.3"
                                      << "." << false << 0.0;
    QTest::newRow("blank inside") << "1 2"
                                  << "." << false << 0.0;
    QTest::newRow("two signs") << "--1"
                               << "." << false << 0.0;
    QTest::newRow("exponent without digits") << "1e"
                                             << "." << false << 0.0;
    QTest::newRow("grouping character") << "1,000"
                                        << "." << false << 0.0;
    QTest::newRow("point where the separator is a comma") << "1.5"
                                                          << "," << false << 0.0;
    QTest::newRow("too large") << "1e400"
                               << "." << false << 0.0;
    QTest::newRow("huge exponent") << "1e99999999999999999999"
                                   << "." << false << 0.0;
}

void TestFloatEdit::readsNumbers() {
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(bool, readable);
    QFETCH(double, value);
    // The result is an empty optional when the text cannot be read, so the value is dereferenced
    // only for readable rows.
    const std::optional<double> read = NumberText::Parse(text, separator);
    QCOMPARE(read.has_value(), readable);
    if (readable)
        QCOMPARE(*read, value);
}

// The defaults expected are Digits 1, Min 0, Max 99999999.9 and the silent "[No Text]" message.
// SetDigits(0) reformats the stored 0 from "0.0" to "0". Both the field's own Alignment and the
// horizontal part of QLineEdit's alignment are checked.
void TestFloatEdit::newFieldDefaults() {
    TFloatEdit field;
    QCOMPARE(field.text(), QStringLiteral("0.0"));
    QCOMPARE(field.Digits(), 1);
    QCOMPARE(field.Min(), 0.0);
    QCOMPARE(field.Max(), 99999999.9);
    QCOMPARE(field.ErrorMessage(), QStringLiteral("[No Text]"));
    QCOMPARE(field.Alignment(), Qt::Alignment(Qt::AlignRight));
    QCOMPARE(field.alignment() & Qt::AlignHorizontal_Mask, Qt::Alignment(Qt::AlignRight));

    field.SetDigits(0);
    QCOMPARE(field.text(), QStringLiteral("0"));

    field.SetAlignment(Qt::AlignHCenter);
    QCOMPARE(field.alignment() & Qt::AlignHorizontal_Mask, Qt::Alignment(Qt::AlignHCenter));
}

void TestFloatEdit::formConfiguresFields() {
    // The form lists the properties in the published order, Value before the bounds.
    QWidget window;
    Ui::FourFields form;
    // setupUi applies the properties stored in the form to each field. The table below checks the
    // result of those assignments.
    form.setupUi(&window);
    struct Expected {
        TFloatEdit* field;
        int digits;
        double min, max, value;
        QString text;
    };
    // Each row gives Digits, Min, Max, Value, and the text formatted from them. FE_CritLevel, for
    // example, with Digits 4 and Max 1, shows "0.3281".
    const Expected fields[] = {
        {form.FE_Spline, 0, -9999, 9999, 32, "32"},
        {form.FE_SegmentLength, 0, 0, 9999, 50, "50"},
        {form.FE_LagLength, 0, 0, 4555, 25, "25"},
        {form.FE_CritLevel, 4, 0, 1, 0.3281, "0.3281"},
    };
    for (const Expected& e : fields) {
        QCOMPARE(e.field->Digits(), e.digits);
        QCOMPARE(e.field->Min(), e.min);
        QCOMPARE(e.field->Max(), e.max);
        QCOMPARE(e.field->Value(), e.value);
        QCOMPARE(e.field->text(), e.text);
        QCOMPARE(e.field->ErrorMessage(), QStringLiteral("[No Text]"));
    }

    // In that order a value outside the default bounds is clamped by them before the form's
    // own bounds arrive; such a form must list Min and Max before Value.
    TFloatEdit published;
    // setProperty returns true only for a declared property, so each QVERIFY also checks the name.
    // Here Value -32 arrives while Min is still 0 and is clamped to 0. Widening the bounds
    // afterwards does not bring -32 back.
    for (const auto& [name, value] : {std::pair{"Digits", QVariant(0)},
                                      {"Value", QVariant(-32.0)},
                                      {"Min", QVariant(-9999.0)},
                                      {"Max", QVariant(9999.0)}})
        QVERIFY(published.setProperty(name, value));
    QCOMPARE(published.Value(), 0.0);
    TFloatEdit boundsFirst;
    // With the bounds set first, -32 already lies inside them and survives. Digits 0 gives "-32".
    for (const auto& [name, value] : {std::pair{"Digits", QVariant(0)},
                                      {"Min", QVariant(-9999.0)},
                                      {"Max", QVariant(9999.0)},
                                      {"Value", QVariant(-32.0)}})
        QVERIFY(boundsFirst.setProperty(name, value));
    QCOMPARE(boundsFirst.text(), QStringLiteral("-32"));
}

// Rows to look at closely. A separator typed in front of "2345" would leave four decimals, so it
// is refused. A separator or minus typed over an empty or selected text gives "0.0" or "-0" with
// the last 0 selected, so the next digit replaces it. A digit typed in front of a minus passes,
// and the check on leaving catches it.
void TestFloatEdit::keyFilter_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QTestEventList>("typed");
    QTest::addColumn<QString>("after");

    // Min -100, Max 100, Digits 2 unless a row says otherwise; a refused key leaves "after"
    // equal to "before".
    QTest::newRow("digit passes whatever the range") << -100.0 << 2 << "12^" << Keys("3") << "123^";
    QTest::newRow("letter refused") << -100.0 << 2 << "12^" << Keys("a") << "12^";
    QTest::newRow("blank refused") << -100.0 << 2 << "12^" << Keys(" ") << "12^";
    QTest::newRow("plus refused") << -100.0 << 2 << "12^" << Keys("+") << "12^";
    QTest::newRow("grouping comma refused") << -100.0 << 2 << "1^" << Keys(",") << "1^";
    QTest::newRow("third decimal refused") << -100.0 << 2 << "1.25^" << Keys("7") << "1.25^";
    QTest::newRow("digit replacing a selected decimal")
        << -100.0 << 2 << "1.2[5]" << Keys("7") << "1.27^";
    QTest::newRow("separator with four digits behind refused")
        << -100.0 << 2 << "1^2345" << Keys(".") << "1^2345";
    QTest::newRow("separator replacing the selected separator")
        << -100.0 << 2 << "1[.]5" << Keys(".") << "1.^5";
    QTest::newRow("second separator refused") << -100.0 << 2 << "1.5^" << Keys(".") << "1.5^";
    QTest::newRow("separator into empty gives 0.0, last 0 selected")
        << -100.0 << 2 << "^" << Keys(".") << "0.[0]";
    QTest::newRow("separator into empty gives one decimal whatever Digits")
        << -100.0 << 4 << "^" << Keys(".") << "0.[0]";
    QTest::newRow("separator then digit") << -100.0 << 2 << "^" << Keys(".5") << "0.5^";
    QTest::newRow("separator refused with Digits 0") << -100.0 << 0 << "12^" << Keys(".") << "12^";
    QTest::newRow("separator into empty refused with Digits 0")
        << -100.0 << 0 << "^" << Keys(".") << "^";
    QTest::newRow("minus over selection gives -0, 0 selected")
        << -100.0 << 2 << "[1.5]" << Keys("-") << "-[0]";
    QTest::newRow("minus then digit") << -100.0 << 2 << "^" << Keys("-7") << "-7^";
    QTest::newRow("minus in front") << -100.0 << 2 << "^5" << Keys("-") << "-^5";
    QTest::newRow("minus not first refused") << -100.0 << 2 << "5^" << Keys("-") << "5^";
    QTest::newRow("second minus refused") << -100.0 << 2 << "^-5" << Keys("-") << "^-5";
    QTest::newRow("minus replacing the selected minus")
        << -100.0 << 2 << "[-]5" << Keys("-") << "-^5";
    QTest::newRow("minus refused with Min 0") << 0.0 << 2 << "^5" << Keys("-") << "^5";
    QTest::newRow("digit in front of minus passes") << -100.0 << 2 << "^-5" << Keys("3") << "3^-5";
    QTest::newRow("separator in front of minus passes")
        << -100.0 << 2 << "^-5" << Keys(".") << ".^-5";
    QTest::newRow("Enter types nothing") << -100.0 << 2 << "12^" << Key(Qt::Key_Return) << "12^";
    QTest::newRow("keypad Enter types nothing")
        << -100.0 << 2 << "12^" << Key(Qt::Key_Enter, Qt::KeypadModifier) << "12^";
    QTest::newRow("line feed types nothing")
        << -100.0 << 2 << "12^" << Key(Qt::Key_Return, Qt::ControlModifier) << "12^";
    QTest::newRow("Backspace passes") << -100.0 << 2 << "12^" << Key(Qt::Key_Backspace) << "1^";
    QTest::newRow("shortcut passes")
        << -100.0 << 2 << "12^" << Key(Qt::Key_A, Qt::ControlModifier) << "[12]";
    QTest::newRow("Delete passes") << -100.0 << 2 << "^12" << Key(Qt::Key_Delete) << "^2";
}

// Each key is checked against the field's Min and Digits: Min decides whether a minus may be
// typed, Digits whether a separator or another decimal may be. Max 100 is set before Min to
// complete the range described in the data. simulate sends the events straight to the widget, so
// no window has to be shown.
void TestFloatEdit::keyFilter() {
    QFETCH(double, min);
    QFETCH(int, digits);
    QFETCH(QString, before);
    QFETCH(QTestEventList, typed);
    QFETCH(QString, after);

    TFloatEdit field;
    field.SetMax(100);
    field.SetMin(min);
    field.SetDigits(digits);
    Apply(field, before);
    typed.simulate(&field);
    QCOMPARE(Describe(field), after);
}

// Both handlers take the key by reference. Return reaches each of them as character 0, and nothing
// is typed.
void TestFloatEdit::keyEvents() {
    TFloatEdit field;
    field.SetDigits(2);
    QList<TFloatEdit*> enterSenders;
    QList<char16_t> entered;
    QList<char16_t> heard;
    field.OnEnterPress = [&](TFloatEdit* sender, QChar& key) {
        enterSenders << sender;
        entered << key.unicode();
    };
    field.OnKeyPress = [&](TFloatEdit*, QChar& key) { heard << key.unicode(); };

    Apply(field, "12^");
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(enterSenders, QList<TFloatEdit*>{&field});
    QCOMPARE(entered, QList<char16_t>{0});
    QCOMPARE(heard, QList<char16_t>{0});
    QCOMPARE(Describe(field), QStringLiteral("12^"));

    // Refused keys are heard too.
    heard.clear();
    // "a" is refused yet still reported to OnKeyPress, and "3" passes, so the text grows from 12
    // to 123.
    QTest::keyClicks(&field, "a3");
    QCOMPARE(heard, (QList<char16_t>{u'a', u'3'}));
    QCOMPARE(field.text(), QStringLiteral("123"));

    // What the handler leaves is typed when the key passes; a refused key stays refused.
    field.OnKeyPress = [](TFloatEdit*, QChar& key) {
        if (key == u'5' || key == u'x')
            key = u'7';
    };
    Apply(field, "^");
    QTest::keyClicks(&field, "5x");
    QCOMPARE(Describe(field), QStringLiteral("7^"));

    // An Enter handler that leaves a character lets it go on through the filter.
    field.OnEnterPress = [](TFloatEdit*, QChar& key) { key = u'9'; };
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(Describe(field), QStringLiteral("79^"));
}

void TestFloatEdit::committedInputIsFiltered() {
    // Text an input method commits is typed character by character through the filter.
    TFloatEdit field;
    field.SetDigits(2);
    Apply(field, "^");
    // The committed string "1a.5,67" is filtered one character at a time. "1" passes, "a" is
    // refused, "." passes, "5" passes, "," is refused because the separator is ".", "6" passes,
    // and "7" would be a third decimal. The result is "1.56".
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("1a.5,67"));
    QCoreApplication::sendEvent(&field, &commit);
    QCOMPARE(Describe(field), QStringLiteral("1.56^"));
}

// Value parses the text and clamps it to the bounds. Empty text reads 0, which Min 2 raises to 2.
// Unreadable text reads Min.
void TestFloatEdit::readingValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");

    QTest::newRow("minus alone reads 0") << "-" << -5.0 << 5.0 << 0.0;
    QTest::newRow("separator alone reads 0") << "." << -5.0 << 5.0 << 0.0;
    QTest::newRow("empty reads 0 clamped to Min") << "" << 2.0 << 5.0 << 2.0;
    QTest::newRow("unreadable reads Min") << "12a" << -3.0 << 5.0 << -3.0;
    QTest::newRow("above Max reads Max") << "500" << 0.0 << 100.0 << 100.0;
    QTest::newRow("below Min reads Min") << "-7" << -5.0 << 5.0 << -5.0;
    QTest::newRow("exponent") << "1e2" << 0.0 << 1000.0 << 100.0;
}

void TestFloatEdit::readingValue() {
    QFETCH(QString, text);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, value);

    // Installed before the field is made. The empty list checked at the end shows that reading
    // Value neither changes the text nor shows ErrorMessage, even when it clamps.
    MessageLog log;
    TFloatEdit field;
    field.SetErrorMessage(OutOfRange);
    field.SetMin(min);
    field.SetMax(max);
    field.setText(text);
    QCOMPARE(field.Value(), value);
    QCOMPARE(field.text(), text);
    QCOMPARE(log.messages, QStringList());
}

// Only "[No Text]" keeps an out-of-range assignment silent; an empty message still produces one
// entry. NaN becomes Max and minus infinity becomes Min. An in-range -31.6 with Digits 0 rounds
// quietly to "-32".
void TestFloatEdit::assigningValue_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<double>("assigned");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");

    const QString noText = QStringLiteral("[No Text]");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("above Max silent with [No Text]")
        << 0.0 << 4555.0 << 0 << noText << 99999.0 << "4555" << QStringList();
    QTest::newRow("above Max with one message")
        << 0.0 << 4555.0 << 0 << OutOfRange << 99999.0 << "4555" << QStringList{OutOfRange};
    QTest::newRow("below Min with one message")
        << 10.0 << 20.0 << 1 << OutOfRange << 5.0 << "10.0" << QStringList{OutOfRange};
    QTest::newRow("NaN becomes Max")
        << 10.0 << 20.0 << 1 << OutOfRange << nan << "20.0" << QStringList{OutOfRange};
    QTest::newRow("minus infinity becomes Min")
        << 10.0 << 20.0 << 1 << OutOfRange << -inf << "10.0" << QStringList{OutOfRange};
    QTest::newRow("empty message still shows a box")
        << 0.0 << 1.0 << 4 << QString() << 2.0 << "1.0000" << QStringList{QString()};
    QTest::newRow("within range rounds silently")
        << -9999.0 << 9999.0 << 0 << OutOfRange << -31.6 << "-32" << QStringList();
}

void TestFloatEdit::assigningValue() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, digits);
    QFETCH(QString, errorMessage);
    QFETCH(double, assigned);
    QFETCH(QString, text);
    QFETCH(QStringList, messages);

    TFloatEdit field;
    // Max is set before Min, so a row with Min 10 never meets a Max below it during setup.
    field.SetMax(max);
    field.SetMin(min);
    field.SetDigits(digits);
    field.SetErrorMessage(errorMessage);
    // Created after setup, so only messages raised by the assignment itself are collected.
    MessageLog log;
    field.SetValue(assigned);
    QCOMPARE(field.text(), text);
    QCOMPARE(log.messages, messages);
}

// A Digits of 25 is capped at 18, and the text of 2.5 is padded to 18 decimals.
void TestFloatEdit::digitsSetter() {
    TFloatEdit field;
    field.SetValue(2.5);
    field.SetDigits(25);
    QCOMPARE(field.Digits(), 18);
    QCOMPARE(field.text(), QStringLiteral("2.500000000000000000"));

    // The stored count again changes nothing, not even a text the program set directly.
    field.setText(QStringLiteral("7"));
    // Setting the count that is already stored leaves the directly set "7" alone.
    field.SetDigits(18);
    QCOMPARE(field.text(), QStringLiteral("7"));

    field.SetMax(1);
    // With Max 1, 0.3281 is within range. Dropping Digits to 2 reformats it as "0.33".
    field.SetValue(0.3281);
    field.SetDigits(2);
    QCOMPARE(field.text(), QStringLiteral("0.33"));
}

// The field starts with Max 100 and Value 50. SetMin(200) reports an error, Min is limited to Max
// (100), and the value is raised to "100.0". Only the bound message is logged, not OutOfRange.
void TestFloatEdit::boundSetters() {
    MessageLog log;
    TFloatEdit field;
    field.SetErrorMessage(OutOfRange);
    field.SetMax(100);
    field.SetValue(50);

    field.SetMin(200);
    QCOMPARE(log.messages,
             QStringList{QStringLiteral("Min-Value has to be less than or equal to Max-Value !")});
    QCOMPARE(field.Min(), 100.0);
    QCOMPARE(field.Max(), 100.0);
    QCOMPARE(field.text(), QStringLiteral("100.0"));

    log.messages.clear();
    // With Min 10, SetMax(5) reports the other bound message, Max is raised to 10, and the value
    // 100 drops to "10.0".
    field.SetMin(10);
    field.SetMax(5);
    QCOMPARE(log.messages, QStringList{QStringLiteral(
                               "Max-Value has to be greater than or equal to Min-Value !")});
    QCOMPARE(field.Max(), 10.0);
    QCOMPARE(field.Min(), 10.0);
    QCOMPARE(field.text(), QStringLiteral("10.0"));

    // Narrowing the range clamps the number without ErrorMessage.
    log.messages.clear();
    field.SetMax(100);
    field.SetValue(80);
    // Narrowing Max from 100 to 20 clamps 80 to "20.0" without a message.
    field.SetMax(20);
    QCOMPARE(field.text(), QStringLiteral("20.0"));
    QCOMPARE(log.messages, QStringList());

    // An unchanged bound leaves a text the program set directly alone.
    field.setText(QStringLiteral("15"));
    field.SetMax(20);
    field.SetMin(10);
    QCOMPARE(field.text(), QStringLiteral("15"));
}

// Each row pastes a text directly into a field entered with "5.00". Unreadable or out-of-range
// text is put back to 5.00 and the field keeps the focus. Empty text is restored without a
// message. Readable in-range text is rewritten to Digits, and the focus moves on.
void TestFloatEdit::exitCheck_data() {
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("keepsFocus");

    // Entered with 5.00; Min 0, Max 100, Digits 2.
    const QStringList none;
    const QStringList once{OutOfRange};
    QTest::newRow("empty restored without message") << OutOfRange << ""
                                                    << "5.00" << none << true;
    QTest::newRow("unreadable restored") << OutOfRange << "12a"
                                         << "5.00" << once << true;
    QTest::newRow("above Max restored") << OutOfRange << "123"
                                        << "5.00" << once << true;
    QTest::newRow("below Min restored") << OutOfRange << "-1"
                                        << "5.00" << once << true;
    QTest::newRow("digit before minus restored") << OutOfRange << "3-5"
                                                 << "5.00" << once << true;
    QTest::newRow("out of range silent with [No Text]") << "[No Text]"
                                                        << "123"
                                                        << "5.00" << none << true;
    QTest::newRow("padded to Digits") << OutOfRange << "2.5"
                                      << "2.50" << none << false;
    QTest::newRow("rounded to Digits") << OutOfRange << "2.456"
                                       << "2.46" << none << false;
    QTest::newRow("exponent rewritten") << OutOfRange << "1E2"
                                        << "100.00" << none << false;
    QTest::newRow("blanks dropped") << OutOfRange << " 7 "
                                    << "7.00" << none << false;
    QTest::newRow("separator alone is 0") << OutOfRange << "."
                                          << "0.00" << none << false;
}

void TestFloatEdit::exitCheck() {
    QFETCH(QString, errorMessage);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    QFETCH(QStringList, messages);
    QFETCH(bool, keepsFocus);

    // Installed before the form, so every message from leaving the field is collected. The
    // in-range SetValue(5) in FocusForm adds none.
    MessageLog log;
    FocusForm form;
    form.field->SetErrorMessage(errorMessage);
    QVERIFY(form.Show());
    form.field->setFocus(Qt::TabFocusReason);
    QVERIFY(form.field->hasFocus());
    // setText goes round the key filter, which is how text such as "3-5" can get into the field.
    form.field->setText(pasted);

    form.other->setFocus(Qt::TabFocusReason);
    // Whatever the field does after the focus change is posted; run it before looking.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(form.field->text(), text);
    QCOMPARE(log.messages, messages);
    // A retry is used because taking the focus back may need further event processing. When the
    // field keeps the focus, its whole restored text must be selected.
    QTRY_COMPARE(form.field->hasFocus(), keepsFocus);
    if (keepsFocus)
        QCOMPARE(form.field->selectedText(), text);
}

void TestFloatEdit::pastedTextIsNotFiltered() {
    // Some platforms have no real clipboard. Reading the text back tells whether the paste below
    // can work.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("1E2"));
    if (clipboard->text() != QStringLiteral("1E2"))
        QSKIP("This platform has no clipboard");

    FocusForm form;
    QVERIFY(form.Show());
    form.field->setFocus(Qt::TabFocusReason);
    form.field->selectAll();
    // Ctrl+V inserts "1E2" whole, even though "E" would be refused if typed. The exit check then
    // rewrites it as "100.00" and lets the focus go.
    QTest::keyClick(form.field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form.field->text(), QStringLiteral("1E2"));

    form.other->setFocus(Qt::TabFocusReason);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(form.field->text(), QStringLiteral("100.00"));
    QVERIFY(form.other->hasFocus());
}

// Typing "-7" over the selection gives "-7", Backspace leaves "-", and ".2" gives "-.2".
void TestFloatEdit::escapeRestoresEntryValue() {
    FocusForm form;
    form.field->SetMin(-100);
    QVERIFY(form.Show());
    form.field->setFocus(Qt::TabFocusReason);
    QList<char16_t> heard;
    form.field->OnKeyPress = [&](TFloatEdit*, QChar& key) { heard << key.unicode(); };

    form.field->selectAll();
    QTest::keyClicks(form.field, "-7");
    QTest::keyClick(form.field, Qt::Key_Backspace);
    QTest::keyClicks(form.field, ".2");
    QCOMPARE(form.field->text(), QStringLiteral("-.2"));
    // A value the program assigns meanwhile is not the value of entry.
    form.field->SetValue(9);

    heard.clear();
    // Escape restores the entry value 5.00 with all of it selected, ignoring the SetValue(9) made
    // while editing. OnKeyPress hears the Escape character, 27.
    QTest::keyClick(form.field, Qt::Key_Escape);
    QCOMPARE(Describe(*form.field), QStringLiteral("[5.00]"));
    QCOMPARE(heard, QList<char16_t>{27});

    // "3" replaces the selection. A second Escape again gives "5.00", so the entry value stays the
    // same across Escapes.
    QTest::keyClicks(form.field, "3");
    QTest::keyClick(form.field, Qt::Key_Escape);
    QCOMPARE(Describe(*form.field), QStringLiteral("[5.00]"));
}

// Entering the field by Tab and by mouse click must both leave nothing selected. Shift+Backtab
// moves the focus back to other between the two checks.
void TestFloatEdit::enteringDoesNotSelect() {
    FocusForm form;
    QVERIFY(form.Show());
    form.other->setFocus(Qt::OtherFocusReason);

    QTest::keyClick(form.other, Qt::Key_Tab);
    QVERIFY(form.field->hasFocus());
    QVERIFY(!form.field->hasSelectedText());

    QTest::keyClick(form.field, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(form.other->hasFocus());
    QTest::mouseClick(form.field, Qt::LeftButton);
    QVERIFY(form.field->hasFocus());
    QVERIFY(!form.field->hasSelectedText());
}

// A focus change caused by a popup or by another window is not treated as leaving the field.
void TestFloatEdit::popupOrOtherWindowIsNoExit_data() {
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::newRow("popup menu") << Qt::PopupFocusReason;
    QTest::newRow("another window") << Qt::ActiveWindowFocusReason;
}

void TestFloatEdit::popupOrOtherWindowIsNoExit() {
    QFETCH(Qt::FocusReason, reason);

    MessageLog log;
    FocusForm form;
    QVERIFY(form.Show());
    form.field->setFocus(Qt::TabFocusReason);
    form.field->setText(QStringLiteral("12a"));

    // The events are sent straight to the field, so no real popup or second window is needed.
    // sendEvent delivers them before it returns.
    QFocusEvent away(QEvent::FocusOut, reason);
    QCoreApplication::sendEvent(form.field, &away);
    QFocusEvent back(QEvent::FocusIn, reason);
    QCoreApplication::sendEvent(form.field, &back);
    QCoreApplication::sendPostedEvents();
    // The bad text stays and nothing is shown. The Escape below proves that the entry value is
    // still 5.00.
    QCOMPARE(form.field->text(), QStringLiteral("12a"));
    QCOMPARE(log.messages, QStringList());

    // Still the value of the real entry.
    QTest::keyClick(form.field, Qt::Key_Escape);
    QCOMPARE(form.field->text(), QStringLiteral("5.00"));
}

// Hiding the field puts its text back silently. Closing the window keeps the bad text. In neither
// case does the field take the focus back.
void TestFloatEdit::noFightForFocus_data() {
    QTest::addColumn<bool>("closeWindow");
    QTest::addColumn<QString>("text");
    // A hidden field is left, so its bad text is put back, but it cannot take the focus.
    QTest::newRow("field hidden") << false << "5.00";
    // A closing window is no exit from the field.
    QTest::newRow("window closed") << true << "12a";
}

void TestFloatEdit::noFightForFocus() {
    QFETCH(bool, closeWindow);
    QFETCH(QString, text);

    MessageLog log;
    FocusForm form;
    QVERIFY(form.Show());
    form.field->setFocus(Qt::TabFocusReason);
    form.field->setText(QStringLiteral("12a"));

    // The field entered with "5.00" now holds "12a". Closing the window or hiding the field takes
    // the focus away from it.
    if (closeWindow)
        form.window.close();
    else
        form.field->hide();
    // Runs whatever the field posted in response, so the checks below see its final state.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(form.field->text(), text);
    QCOMPARE(log.messages, QStringList());
    QVERIFY(!form.field->hasFocus());
}

// Created under the C locale, so the field shows "1.50".
void TestFloatEdit::separatorChangeWhileFieldLives() {
    MessageLog log;
    TFloatEdit field;
    field.SetDigits(2);
    field.SetValue(1.5);
    QCOMPARE(field.text(), QStringLiteral("1.50"));

    // After the default changes, SetValue formats with "," and Value reads "2,25". Formatting and
    // reading follow the current default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    field.SetValue(2.25);
    QCOMPARE(field.text(), QStringLiteral("2,25"));
    QCOMPARE(field.Value(), 2.25);

    // The filter keeps the separator of creation, so what it lets through no longer reads.
    Apply(field, "3^");
    // The key filter still uses ".", so "," is refused and "." passes. "3." then reads as
    // unreadable, giving Min 0.
    QTest::keyClicks(&field, ",");
    QCOMPARE(field.text(), QStringLiteral("3"));
    QTest::keyClicks(&field, ".");
    QCOMPARE(field.text(), QStringLiteral("3."));
    QCOMPARE(field.Value(), 0.0);

    // A field made now filters with the new separator.
    TFloatEdit later;
    later.SetDigits(2);
    QCOMPARE(later.text(), QStringLiteral("0,00"));
    Apply(later, "3^");
    QTest::keyClicks(&later, ",5");
    QCOMPARE(later.Value(), 3.5);
    QCOMPARE(log.messages, QStringList());
}

QR_TEST_MAIN(TestFloatEdit)
#include "tst_floatedit.moc"
