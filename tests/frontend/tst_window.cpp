// The main window: its controls as other parts of the program find them, the
// settings panel, the job-name rule, the browse commands, the logo and the
// application's top-level handler.
#include "Application.h"
#include "Errors.h"
#include "F_QuendalRemote.h"
#include "FlEdit.h"
#include "LimitedEdit.h"
#include "Paths.h"
#include "Process.h"
#include "QtTestMain.h"
#include "StatusLine.h"
#include "WindowLogic.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

// Builds a window with fake services and keeps a raw pointer to them, so a test can script dialog
// answers and read the recorded calls. The pointer is taken before the move, because the
// unique_ptr is empty once SetServices has it.
struct TWindowFixture {
    TWindowFixture() {
        auto services = std::make_unique<TFakeServices>();
        Services = services.get();
        Window.SetServices(std::move(services));
    }
    // Declared before Services, so the window is constructed first. Services stays null until the
    // constructor body sets it.
    TF_Quendal Window;
    TFakeServices* Services = nullptr;
};

// The folder of bundled sample series beside the test executable, as initialState expects it in
// both series fields. "samples/" is appended with no separator of its own.
QString Samples() {
    return QString::fromLocal8Bit(ExecutableDir()) + QStringLiteral("samples/");
}

} // namespace

// Each private slot is one test. A slot ending in _data fills the rows that the slot of the same
// name reads with QFETCH, once per row.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void initialState_data();
    void initialState();
    void listsAndConsole();
    void regionsAndBounds_data();
    void regionsAndBounds();
    void captionsFitTheirControls();
    void settingsPanelTwiceRound();
    void jobNameRule_data();
    void jobNameRule();
    void jobNameEditing_data();
    void jobNameEditing();
    void jobNameSetTwiceRunsNoRule();
    void cancelledBrowsesChangeNothing();
    void browseProgramAndSeries();
    void browseOutfileLeavesFilesAlone();
    void browseOutfileUnwritableFolder();
    void logo();
    void captionOnShow();
    void deviceSizeFollowsTheScreen();
    void windowLiesOnItsScreen();
    void placeInside_data();
    void placeInside();
    void desktopThatCannotOpenIsReported();
    void topLevelHandler();
    void statusLineShowsLongTextsWhole();
};

// Each row names a control by objectName, one property to read through the meta-object system, and
// the value it must hold before any user action.
void TestWindow::initialState_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    const QString samples = Samples();
    // Turns a row into a QTest row, so the table below stays one call per check.
    const auto row = [](const char* name, const char* control, const char* property,
                        const QVariant& value) {
        QTest::newRow(name) << QString::fromLatin1(control) << QByteArray(property) << value;
    };
    row("crossdated series: bundled sample", "E_CrossdatedSeries", "text", samples + "test2.rwl");
    row("undated series: bundled sample", "E_UndatedSeries", "text", samples + "test.rwl");
    row("job name empty", "E_JobName", "text", QString());
    row("job name tooltip", "E_JobName", "toolTip",
        QStringLiteral("Enter a Job name for this run. The output file will be created as "
                       "[Jobname]qnd.out"));
    row("title empty", "E_Title", "text", QString());
    row("outfile empty", "E_Outfile", "text", QString());
    row("program path empty", "E_QuendalPath", "text", QString());
    row("program path read-only", "E_QuendalPath", "readOnly", true);
    row("input line empty", "E_Input", "text", QString());
    row("status line empty", "SBar", "text", QString());
    row("CD format box unchecked", "CHB_FileTypeCD", "checked", false);
    row("UD format box unchecked", "CHB_FileTypeUD", "checked", false);
    row("open outfile unchecked", "CB_OpenOutFile", "checked", false);
    row("open outfile caption", "CB_OpenOutFile", "text",
        QStringLiteral("Open Out file with notepad"));
    row("autoregressive unchecked", "CB_AutoRegressive", "checked", false);
    row("log transform checked", "CB_LogTransform", "checked", true);
    row("log transform caption", "CB_LogTransform", "text", QStringLiteral("LOG Transfom series"));
    row("omit rings unchecked", "CB_OmitRings", "checked", false);
    row("first difference unchecked", "CB_FirstDifference", "checked", false);
    row("include absent checked", "CB_IncludeAbsent", "checked", true);
    row("list measurements unchecked", "CB_ListMeasurements", "checked", false);
    row("highest correlation checked", "RB_ListUSHC", "checked", true);
    row("adjustment unchecked", "RB_ListUSAD", "checked", false);
    row("save compact unchecked", "RB_SaveC", "checked", false);
    row("save two columns unchecked", "RB_SaveTwo", "checked", false);
    row("dont save checked", "RB_SaveNo", "checked", true);
    row("dont save with acute accent", "RB_SaveNo", "text", QStringLiteral("Don\u00B4t save"));
    row("pearson unchecked", "RB_Pearson", "checked", false);
    row("spearman unchecked", "RB_Spearman", "checked", false);
    // Value, Min, Max, Digits and ErrorMessage are read by name through QObject::property. The
    // numeric fields must expose them that way, or property() returns an invalid QVariant and the
    // compare fails.
    row("spline 32", "FE_Spline", "Value", 32.0);
    row("spline min", "FE_Spline", "Min", -9999.0);
    row("spline max", "FE_Spline", "Max", 9999.0);
    row("spline text", "FE_Spline", "text", QStringLiteral("32"));
    row("segment 50", "FE_SegmentLength", "Value", 50.0);
    row("segment max", "FE_SegmentLength", "Max", 9999.0);
    row("lag 25", "FE_LagLength", "Value", 25.0);
    row("lag max", "FE_LagLength", "Max", 4555.0);
    row("critical level 0", "FE_CritLevel", "Value", 0.0);
    row("critical level four decimals", "FE_CritLevel", "Digits", 4);
    row("critical level max", "FE_CritLevel", "Max", 1.0);
    row("numeric fields show no message", "FE_LagLength", "ErrorMessage",
        QStringLiteral("[No Text]"));
    row("font track bar at 7", "TB_Font", "value", 7);
    row("font track bar min", "TB_Font", "minimum", 7);
    row("font track bar max", "TB_Font", "maximum", 30);
    row("settings button caption", "B_Settings", "text", QStringLiteral("Show Settings"));
    row("start button caption", "B_Go", "text", QStringLiteral("Start &Quendal"));
    row("start button enabled", "B_Go", "enabled", true);
    row("help button caption", "B_Help", "text", QStringLiteral("&Help"));
    row("form caption", "F_Quendal", "windowTitle", QStringLiteral("OMBRIX v1.01"));
}

// Reads one property of one control on a freshly built window that is never shown, so only
// construction-time state is checked.
void TestWindow::initialState() {
    QFETCH(QString, control);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);
    TWindowFixture f;
    // findChild searches only descendants and never returns the window itself. That is why the
    // "F_Quendal" row is matched against the window's own objectName first.
    QObject* object = control == f.Window.objectName() ? static_cast<QObject*>(&f.Window)
                                                       : f.Window.findChild<QObject*>(control);
    // Stops with the control's name when no child has it, instead of dereferencing null below.
    QVERIFY2(object, qPrintable(control));
    QCOMPARE(object->property(property.constData()), expected);
}

// Checks the fixed contents of the two file-type lists and the output-parts list, the console's
// starting configuration, and the colours and size of the screen text.
void TestWindow::listsAndConsole() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    const QStringList fileTypes = {
        "Compact",
        "Measurements  .01 precision",
        "Measurements .001 precision",
        "Indices or chronology",
        "Accurite measurements",
        "Meteorological (Year + 12 data values on a line)",
        "Spreadsheet or delimited columns  (Convert format with Program CASE)",
        "One column of values",
        "Two columns: year, value",
        "Two columns: value, year",
        "Not data"};
    // Both format lists carry the same entries. currentIndex -1 means nothing is chosen at start,
    // and a non-editable list only allows these entries.
    for (QComboBox* list : {w.CB_CDFileType, w.CB_UDFileType}) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        QCOMPARE(items, fileTypes);
        QCOMPARE(list->currentIndex(), -1);
        QVERIFY(!list->isEditable());
    }
    const QStringList parts = {
        "Title page, options selected, summary, absent rings by series",
        "Histogram of time spans",
        "Master series with sample depth and absent rings by year",
        "Bar plot of Master Dating Series",
        "Correlation by segment of each series with Master",
        "Potential problems: low correlation, divergent year-to-year changes, absent rings, "
        "outliers",
        "Descriptive statistics",
        "Undated series - adjustments for highest correlations"};
    // The count is compared first, so the index loop below never reads past the list's end.
    QCOMPARE(w.CLB_OutSettings->count(), parts.size());
    for (int i = 0; i < parts.size(); ++i) {
        QCOMPARE(w.CLB_OutSettings->item(i)->text(), parts[i]);
        QCOMPARE(w.CLB_OutSettings->item(i)->checkState(), Qt::Unchecked);
    }

    // The console starts idle with no command or application, working in the samples folder. Its
    // output, done, error, after-execute and time-out callbacks are set, while the before-execute
    // one must stay empty.
    QCOMPARE(w.Console.TimeOut(), 0u);
    QCOMPARE(w.Console.OutputInterval(), 0);
    QCOMPARE(w.Console.ReadBufferSize(), 1024u);
    QCOMPARE(w.Console.WriteBufferSize(), 1024u);
    QCOMPARE(w.Console.WorkDir(), ExecutableDir() + "samples");
    QVERIFY(w.Console.Command().empty());
    QVERIFY(w.Console.Application().empty());
    QVERIFY(!w.Console.Running());
    QVERIFY(w.Console.OnOutput && w.Console.OnDone && w.Console.OnError &&
            w.Console.OnAfterExecute && w.Console.OnTimeOut);
    QVERIFY(!w.Console.OnBeforeExecute);
    QCOMPARE(w.Expanded, false);
    QCOMPARE(w.CurrentSeries, 0);
    QCOMPARE(w.OptionStep, 0);

    // The banner: twelve lines, three of them empty, naming the program and 1.01.
    const QStringList banner = w.ScreenText().split('\n');
    // Splitting text that ends in '\n' yields one empty element after the last line, so twelve
    // lines give 13 parts.
    QCOMPARE(banner.size(), 13); // the last line ends too
    QVERIFY(banner.last().isEmpty());
    // count(QString()) counts the empty elements among the twelve real lines.
    QCOMPARE(banner.mid(0, 12).count(QString()), 3);
    QVERIFY(w.ScreenText().contains("OMBRIX v1.01"));
    QVERIFY(w.ScreenText().contains("KIRVO"));

    // The screen's base colour and font are checked separately from the status line's and the
    // group box's palette. The radio button inside the orange group must still draw in black.
    QCOMPARE(w.M_Screen->palette().color(QPalette::Base), QColor(230, 230, 230));
    QCOMPARE(w.ScreenFontColor(), QColor(128, 128, 128));
    QCOMPARE(w.ScreenFontSize(), 7);
    QCOMPARE(w.SBar->palette().color(QPalette::Window), QColor(245, 245, 245));
    QCOMPARE(w.GB_CorType->palette().color(QPalette::WindowText), QColor(255, 128, 0));
    QCOMPARE(w.RB_Pearson->palette().color(QPalette::WindowText), QColor(Qt::black));
}

// Geometries are relative to each widget's parent. For example, P_Screen starts at x 233, where
// Panel1 of width 233 ends. P_Left, P_Middle, P_Bottom and SBar stack to 241+40+220+17 = 518, the
// expanded window height.
void TestWindow::regionsAndBounds_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("bounds");
    const auto row = [](const char* name, int x, int y, int wd, int h) {
        // The row name doubles as the object name that regionsAndBounds looks up.
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, wd, h);
    };
    row("P_Left", 0, 0, 747, 241);
    row("P_Middle", 0, 241, 747, 40);
    row("P_Bottom", 0, 281, 747, 220);
    row("SBar", 0, 501, 747, 17);
    row("Panel1", 0, 0, 233, 241);
    row("P_Screen", 233, 0, 514, 241);
    row("P_TopRight", 0, 0, 514, 13);
    row("M_Screen", 0, 13, 514, 203);
    row("B_RightBottom", 0, 216, 514, 25);
    row("E_Input", 2, 2, 511, 20);
    row("GB_Input", 8, 1, 217, 120);
    row("GB_Output", 8, 122, 217, 116);
    row("E_JobName", 88, 12, 65, 21);
    row("B_Go", 228, 10, 75, 25);
    row("I_KIRVO", 648, 2, 97, 34);
    row("GB_Settings", 8, 0, 737, 221);
    row("GB_CorType", 497, 139, 220, 77);
    row("FE_CritLevel", 112, 40, 57, 21);
}

// Shows the window with the settings panel open before measuring. Hidden or collapsed widgets
// would report other geometries.
void TestWindow::regionsAndBounds() {
    QFETCH(QString, control);
    QFETCH(QRect, bounds);
    TWindowFixture f;
    f.Window.show();
    f.Window.Expanded = true;
    f.Window.ApplyExpanded();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
    auto* widget = f.Window.findChild<QWidget*>(control);
    QVERIFY(widget);
    // QTRY_COMPARE retries until the geometry matches or a timeout passes, since layout and
    // window-manager events can move widgets after the window is exposed.
    QTRY_COMPARE(widget->geometry(), bounds);
}

// Collects every caption that does not fit, every output part that is cut off, and every child
// that crosses its group frame. It then fails once with the whole list, so a single run reports
// all problems.
void TestWindow::captionsFitTheirControls() {
    TWindowFixture f;
    f.Window.show();
    f.Window.Expanded = true;
    f.Window.ApplyExpanded();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
    QStringList overflowing;
    // A widget overflows when the width or height its text needs exceeds its actual size. A
    // message naming both sizes is then recorded.
    const auto check = [&](QWidget* w, int needed, int neededHeight) {
        if (needed > w->width() || neededHeight > w->height())
            overflowing << QStringLiteral("%1 needs %2x%3, has %4x%5")
                               .arg(w->objectName())
                               .arg(needed)
                               .arg(neededHeight)
                               .arg(w->width())
                               .arg(w->height());
    };
    for (QWidget* w : f.Window.findChildren<QWidget*>()) {
        const QFontMetrics fm = w->fontMetrics();
        // Labels need their text's advance and one line height. Check and radio boxes are measured
        // by sizeHint, which includes the indicator.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty())
            check(w, fm.horizontalAdvance(label->text()), fm.height());
        else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            check(w, w->sizeHint().width(), fm.height());
        else if (auto* button = qobject_cast<QPushButton*>(w))
            check(w, fm.horizontalAdvance(QString(button->text()).remove('&')) + 4, fm.ascent());
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            check(w, fm.horizontalAdvance(group->title()) + 16, fm.height());
    }
    // Every item of the output-parts list shows whole without scrolling.
    QListWidget* parts = f.Window.CLB_OutSettings;
    // Scrolling to the top makes visualItemRect relative to an unscrolled viewport. An item is
    // recorded when its rectangle is not wholly inside the viewport's rectangle.
    parts->scrollToTop();
    for (int i = 0; i < parts->count(); ++i) {
        const QRect item = parts->visualItemRect(parts->item(i));
        if (!parts->viewport()->rect().contains(item))
            overflowing << QStringLiteral("output part %1 of %2 shows at %3,%4 %5x%6 in %7x%8")
                               .arg(i + 1)
                               .arg(parts->count())
                               .arg(item.x())
                               .arg(item.y())
                               .arg(item.width())
                               .arg(item.height())
                               .arg(parts->viewport()->width())
                               .arg(parts->viewport()->height());
    }
    // Controls stay inside the frame of their group, clear of its caption.
    for (QGroupBox* group : f.Window.findChildren<QGroupBox*>()) {
        // The frame's top line as the group draws it (itself alone, without its
        // children), found near its right edge, away from the caption.
        QImage drawn(group->size(), QImage::Format_ARGB32);
        // A transparent fill leaves alpha 0 wherever the group paints nothing. Empty RenderFlags
        // omit both the background and the children, so only the group's own frame and caption
        // reach the image.
        drawn.fill(Qt::transparent);
        group->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
        int frameTop = 0;
        // Walks down the column 8 pixels in from the right edge until the first painted pixel,
        // which is taken as the frame's top line. For example, a frame line drawn at y 7 gives
        // frameTop 7. If nothing is painted, frameTop reaches the height and the frame is empty.
        while (frameTop < drawn.height() && qAlpha(drawn.pixel(drawn.width() - 8, frameTop)) == 0)
            ++frameTop;
        const QRect frame(0, frameTop, group->width(), group->height() - frameTop);
        // Inside the frame's line on every side, clear of the caption.
        const QRect inside = frame.adjusted(1, 1, -1, -1);
        // initStyleOption is protected in QGroupBox, but a derived class may name it.
        // &TOptions::initStyleOption has type pointer-to-member of QGroupBox, so it can be called
        // on any group. TOptions is never instantiated.
        struct TOptions : QGroupBox {
            static auto Init() { return &TOptions::initStyleOption; }
        };
        QStyleOptionGroupBox option;
        (group->*TOptions::Init())(&option);
        // The caption rectangle as the group's own style places it, filled from the group's real
        // option so that title, font and flat state match what is drawn.
        const QRect caption = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                             QStyle::SC_GroupBoxLabel, group);
        // Only direct, visible children are checked. A child passes only if it lies wholly inside
        // the frame and does not touch the caption.
        for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisibleTo(group) ||
                (inside.contains(child->geometry()) && !caption.intersects(child->geometry())))
                continue;
            overflowing << QStringLiteral(
                               "%1 at %2,%3 %4x%5 crosses the frame of %6 (%7,%8 %9x%10)")
                               .arg(child->objectName())
                               .arg(child->x())
                               .arg(child->y())
                               .arg(child->width())
                               .arg(child->height())
                               .arg(group->objectName())
                               .arg(frame.x())
                               .arg(frame.y())
                               .arg(frame.width())
                               .arg(frame.height());
        }
    }
    // One failure carries every message, one per line.
    QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join("\n")));
}

// Sets a spline value, a save choice and one checked output part before toggling. Opening and
// closing the panel twice must leave all three untouched.
void TestWindow::settingsPanelTwiceRound() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.FE_Spline->SetValue(77);
    w.RB_SaveTwo->setChecked(true);
    w.CLB_OutSettings->item(3)->setCheckState(Qt::Checked);

    const bool start = w.Expanded;
    for (int click = 1; click <= 4; ++click) {
        QTest::mouseClick(w.B_Settings, Qt::LeftButton);
        // The state after each click is its parity XOR the starting state. Starting collapsed,
        // clicks 1 and 3 expand and clicks 2 and 4 collapse.
        const bool expanded = (click % 2 == 1) != start;
        QCOMPARE(w.Expanded, expanded);
        // 518 is the four stacked regions. 298 drops P_Bottom's 220, leaving 241+40+17.
        QCOMPARE(w.height(), expanded ? 518 : 298);
        QCOMPARE(w.width(), 747);
        // Equal minimum and maximum sizes pin the window, so the size cannot be changed by
        // dragging.
        QCOMPARE(w.minimumSize(), w.maximumSize()); // not resizable by dragging
        QCOMPARE(w.B_Settings->text(),
                 expanded ? QString("Hide settings") : QString("Show settings"));
        // The button row and the status line keep their places on top.
        QTRY_COMPARE(w.SBar->geometry(), QRect(0, expanded ? 501 : 281, 747, 17));
        QCOMPARE(w.P_Middle->geometry(), QRect(0, 241, 747, 40));
        QCOMPARE(w.P_Bottom->height(), expanded ? 220 : 0);
    }
    // Values set before the toggling survive it.
    QCOMPARE(w.FE_Spline->Value(), 77.0);
    QVERIFY(w.RB_SaveTwo->isChecked());
    QCOMPARE(w.CLB_OutSettings->item(3)->checkState(), Qt::Checked);
}

// The outfile keeps everything up to its last slash and takes the job name plus "qnd.out". For
// example, "/data/run.out" with A typed becomes "/data/Aqnd.out". In "/a/b.c/d/x" the dot in a
// folder name does not matter.
void TestWindow::jobNameRule_data() {
    QTest::addColumn<QString>("outfile");
    QTest::addColumn<QString>("typed");     // keys typed into the empty job field
    QTest::addColumn<QStringList>("after"); // E_Outfile after each key
    QTest::newRow("A then B keep the folder")
        << "/data/run.out"
        << "AB" << QStringList{"/data/Aqnd.out", "/data/ABqnd.out"};
    QTest::newRow("name without folder part") << "out.txt"
                                              << "X" << QStringList{"Xqnd.out"};
    QTest::newRow("empty outfile") << ""
                                   << "Q" << QStringList{"Qqnd.out"};
    QTest::newRow("folder of the last slash") << "/a/b.c/d/x"
                                              << "J" << QStringList{"/a/b.c/d/Jqnd.out"};
}

// typed and after must be the same length: after[i] is the outfile expected right after key i.
void TestWindow::jobNameRule() {
    QFETCH(QString, outfile);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    w.E_Outfile->setText(outfile);
    for (int i = 0; i < typed.size(); ++i) {
        // Each key is sent as a Latin-1 character, so rows may use only such characters.
        QTest::keyClick(w.E_JobName, typed[i].toLatin1());
        QCOMPARE(w.E_Outfile->text(), after[i]);
    }
    // Emptying the field leaves the folder part and "qnd.out".
    w.E_JobName->clear();
    QCOMPARE(w.E_Outfile->text(), FolderPart(outfile) + "qnd.out");
}

// The rows show a five-character limit on what the user can add, while text set by the program may
// be longer. For example, with ABCDE and select:1,1 the B is selected. Typing XYZ lets X replace
// it, giving AXCDE with the caret at 2, and Y and Z are refused because the field is full again.
void TestWindow::jobNameEditing_data() {
    QTest::addColumn<QString>("start");     // the name set by the program
    QTest::addColumn<QStringList>("steps"); // what the user does, in order
    QTest::addColumn<QString>("text");      // the field's text afterwards
    QTest::addColumn<int>("caret");         // and its caret
    const auto row = [](const char* name, const char* start, QStringList steps, const char* text,
                        int caret) {
        QTest::newRow(name) << QString::fromLatin1(start) << steps << QString::fromLatin1(text)
                            << caret;
    };
    // Steps: "type:X" types the keys, "paste:X" pastes X with Ctrl+V, "menupaste:X"
    // with the context menu's Paste, "middlepaste:X" with the middle button, "key:Home"
    // presses a key, "select:from,length" selects with the keyboard, "drag:from,to"
    // selects with the mouse, "caret:n" puts the caret with the mouse.
    row("typing stops at five", "", {"type:ABCDEFG"}, "ABCDE", 5);
    row("select all and type replaces all", "ABCDE", {"key:SelectAll", "type:XY"}, "XY", 2);
    row("home and type inserts at the start", "ABC", {"key:Home", "type:XY"}, "XYABC", 2);
    row("home and type at the limit is refused", "ABCDE", {"key:Home", "type:X"}, "ABCDE", 0);
    row("mouse caret then type inserts there", "ABC", {"caret:1", "type:Z"}, "AZBC", 2);
    row("mouse selection is replaced by a key", "ABCDE", {"drag:1,4", "type:Z"}, "AZE", 2);
    row("keyboard selection is replaced by a key", "ABCDE", {"select:1,3", "type:Z"}, "AZE", 2);
    row("selection replaced by more keys to the limit", "ABCDE", {"select:1,1", "type:XYZ"},
        "AXCDE", 2);
    row("delete in the middle keeps the caret", "ABCDE", {"caret:2", "key:Delete"}, "ABDE", 2);
    row("paste is cut at five", "", {"paste:123456789"}, "12345", 5);
    // AB leaves room for three characters, so of 123456 only 123 goes in at the caret: A123B, with
    // the caret at 4.
    row("paste fills the room left", "AB", {"caret:1", "paste:123456"}, "A123B", 4);
    // Selecting BC frees two places, so 12 replaces them: A12DE, with the caret at 3.
    row("paste replaces the selection", "ABCDE", {"select:1,2", "paste:123456"}, "A12DE", 3);
    row("paste at the limit adds nothing", "ABCDE", {"caret:2", "paste:9"}, "ABCDE", 2);
    row("paste takes the first line", "", {"paste:AB\nCD"}, "AB", 2);
    row("context menu paste is cut too", "AB", {"caret:2", "menupaste:123456"}, "AB123", 5);
    row("middle button paste is cut too", "AB", {"middlepaste:123456"}, "AB123", 5);
    row("longer stored name shown whole", "LONGNAME", {}, "LONGNAME", 8);
    row("longer stored name not lengthened", "LONGNAME", {"key:End", "type:Z"}, "LONGNAME", 8);
    // The caret at 4 sits after G. Backspace removes it, leaving LONNAME with the caret at 3.
    row("longer stored name shortened inside", "LONGNAME", {"caret:4", "key:Backspace"}, "LONNAME",
        3);
    row("longer stored name replaced by a short one", "LONGNAME", {"key:SelectAll", "type:AB"},
        "AB", 2);
}

// Replays one row's steps on a shown, focused field, then checks the field's text and caret and
// the outfile the job-name rule derives.
void TestWindow::jobNameEditing() {
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(int, caret);
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TLimitedEdit* e = w.E_JobName;
    // The outfile's folder part is "/data/", so the last check below expects "/data/" + text +
    // "qnd.out".
    w.E_Outfile->setText("/data/x");
    e->setText(start);
    e->setFocus();
    // The x of the gap before character `i`, found through the field itself.
    const auto gapX = [e](int i) {
        for (int x = 0; x < e->width(); ++x)
            if (e->cursorPositionAt(QPoint(x, e->height() / 2)) == i)
                return x;
        return -1;
    };
    for (const QString& step : steps) {
        const QString what = step.section(':', 0, 0);
        const QString arg = step.section(':', 1);
        if (what == "type") {
            // keyClicks sends one key event per character, so the limit is applied key by key, not
            // to the string as a whole.
            QTest::keyClicks(e, arg);
        } else if (what == "paste") {
            QGuiApplication::clipboard()->setText(arg);
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        } else if (what == "middlepaste") {
            // QSKIP ends this row as skipped, so platforms without a primary selection do not fail
            // it.
            if (!QGuiApplication::clipboard()->supportsSelection())
                QSKIP("this display has no primary selection (it runs on the X server tests)");
            QGuiApplication::clipboard()->setText(arg, QClipboard::Selection);
            // Middle-clicks at gap 2. In the row that uses this step the start text is AB, so the
            // paste lands at the end.
            QTest::mouseClick(e, Qt::MiddleButton, {}, QPoint(gapX(2), e->height() / 2));
        } else if (what == "menupaste") {
            QGuiApplication::clipboard()->setText(arg);
            // The menu runs its own loop: its Paste is chosen once it is open.
            bool chosen = false;
            // The queued call finds the active popup menu, triggers its action whose text, with
            // '&' removed, starts with "Paste", and closes the menu so that sendEvent can return.
            // With no popup, chosen stays false and the verify below fails.
            QTimer::singleShot(0, e, [&chosen] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (menu == nullptr)
                    return;
                for (QAction* action : menu->actions())
                    if (action->text().remove('&').startsWith("Paste")) {
                        action->trigger();
                        chosen = true;
                    }
                menu->close();
            });
            // Opens the menu over the gap after the last character, where the caret already lies
            // in the row that uses it.
            const QPoint at(gapX(static_cast<int>(e->text().size())), e->height() / 2);
            QContextMenuEvent open(QContextMenuEvent::Mouse, at, e->mapToGlobal(at));
            QApplication::sendEvent(e, &open);
            QVERIFY(chosen);
        } else if (what == "key") {
            if (arg == "SelectAll")
                QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            else
                QTest::keyClick(e, arg == "Home"     ? Qt::Key_Home
                                   : arg == "End"    ? Qt::Key_End
                                   : arg == "Delete" ? Qt::Key_Delete
                                                     : Qt::Key_Backspace);
        } else if (what == "select") {
            // Places the caret at from, then extends the selection one character per Shift+Right,
            // length times.
            e->setCursorPosition(arg.section(',', 0, 0).toInt());
            for (int i = 0; i < arg.section(',', 1).toInt(); ++i)
                QTest::keyClick(e, Qt::Key_Right, Qt::ShiftModifier);
        } else if (what == "caret") {
            // A left click at the gap puts the caret there, as a user's click would.
            QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(gapX(arg.toInt()), e->height() / 2));
        } else if (what == "drag") {
            // Presses at one gap, sends a move with the left button held, and releases at the
            // other. For example, drag:1,4 on ABCDE must select BCD, which is start.mid(1, 3).
            const QPoint from(gapX(arg.section(',', 0, 0).toInt()), e->height() / 2);
            const QPoint to(gapX(arg.section(',', 1).toInt()), e->height() / 2);
            QTest::mousePress(e, Qt::LeftButton, {}, from);
            QMouseEvent moveTo(QEvent::MouseMove, to, e->mapToGlobal(to), Qt::NoButton,
                               Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(e, &moveTo);
            QTest::mouseRelease(e, Qt::LeftButton, {}, to);
            QCOMPARE(e->selectedText(),
                     start.mid(arg.section(',', 0, 0).toInt(),
                               arg.section(',', 1).toInt() - arg.section(',', 0, 0).toInt()));
        }
    }
    QCOMPARE(e->text(), text);
    QCOMPARE(e->cursorPosition(), caret);
    // The job-name rule follows every edit.
    QCOMPARE(w.E_Outfile->text(), "/data/" + text + "qnd.out");
}

// The second setText repeats the text already shown. The outfile set in between must survive it,
// so an unchanged name must not rerun the job-name rule. The seven-letter name also shows that
// program-set text is not cut to five.
void TestWindow::jobNameSetTwiceRunsNoRule() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    w.E_JobName->setText("LONGNAM");
    w.E_Outfile->setText("/other/kept.out");
    w.E_JobName->setText("LONGNAM");
    QCOMPARE(w.E_Outfile->text(), QString("/other/kept.out"));
}

// Every browse is cancelled by the fakes: three open dialogs and one save dialog must be asked. No
// field, no file content and no message may change.
void TestWindow::cancelledBrowsesChangeNothing() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    // The temporary folder and the file inside it are removed when the test ends.
    QTemporaryDir dir;
    const QString existing = dir.filePath("keep.out");
    {
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("report");
    }
    w.E_Outfile->setText(existing);
    w.E_QuendalPath->setText("/opt/q/quendal");
    const QString cd = w.E_CrossdatedSeries->text();
    const QString ud = w.E_UndatedSeries->text();

    // Messages are caught from here on, and there must be none by the end.
    TMessageCatcher messages;
    for (QPushButton* b :
         {w.B_BrowsePath, w.B_BrowseCrossdated, w.B_BrowseUndated, w.B_BrowseOutfile})
        QTest::mouseClick(b, Qt::LeftButton); // every dialog answers "cancel"

    QCOMPARE(f.Services->OpenCalls.size(), 3);
    QCOMPARE(f.Services->SaveCalls.size(), 1);
    QCOMPARE(w.E_QuendalPath->text(), QString("/opt/q/quendal"));
    QCOMPARE(w.E_CrossdatedSeries->text(), cd);
    QCOMPARE(w.E_UndatedSeries->text(), ud);
    QCOMPARE(w.E_Outfile->text(), existing);
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("report"));
    QVERIFY(messages.Messages.isEmpty());
}

// OpenAnswers are used one per open dialog, in order. The program browse gets program, the
// crossdated browse gets series, the second program browse is cancelled (nullopt), and the undated
// browse gets series.
void TestWindow::browseProgramAndSeries() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    TFakeServices& s = *f.Services;
    const QString program = "/opt/a folder longer than eight/quendal";
    const QString series = "/opt/a folder longer than eight/series one.rwl";
    s.OpenAnswers = {program, series, std::nullopt, series};

    QTest::mouseClick(w.B_BrowsePath, Qt::LeftButton);
    QCOMPARE(w.E_QuendalPath->text(), program);
    // The program browse offers the program's names as the starting file name and restricts the
    // dialog to executables.
    QCOMPARE(s.OpenCalls[0].FileName, QString("quendal.exe; qnd12k.exe"));
    QVERIFY(s.OpenCalls[0].ExecutablesOnly);
    QVERIFY(s.OpenCalls[0].Filter.startsWith("Applications"));

    // The series browses share the open dialog: it opens on the last choice.
    QTest::mouseClick(w.B_BrowseCrossdated, Qt::LeftButton);
    QCOMPARE(w.E_CrossdatedSeries->text(), series);
    // The series browse starts from the last file chosen, here the program, and offers series
    // files instead of executables.
    QCOMPARE(s.OpenCalls[1].FileName, program);
    QVERIFY(!s.OpenCalls[1].ExecutablesOnly);
    QVERIFY(s.OpenCalls[1].Filter.startsWith("Tucson files"));

    // A cancelled program browse still leaves its names in the dialog.
    QTest::mouseClick(w.B_BrowsePath, Qt::LeftButton);
    QCOMPARE(w.E_QuendalPath->text(), program);
    QTest::mouseClick(w.B_BrowseUndated, Qt::LeftButton);
    // The cancelled program browse left its own names in the shared dialog state, so the undated
    // browse starts from them.
    QCOMPARE(s.OpenCalls[3].FileName, QString("quendal.exe; qnd12k.exe"));
    QCOMPARE(w.E_UndatedSeries->text(), series);
}

// Choosing an existing file only sets the field: its contents stay. Choosing a new name creates no
// file, and the job name is not changed from the outfile.
void TestWindow::browseOutfileLeavesFilesAlone() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    QTemporaryDir dir;
    const QString existing = dir.filePath("old report.out");
    {
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("last run");
    }
    const QString fresh = dir.filePath("new.out");
    w.E_Outfile->setText("/data/KIRVOqnd.out");
    w.E_JobName->setText("KIRVO");
    f.Services->SaveAnswers = {existing, fresh};

    TMessageCatcher messages;
    QTest::mouseClick(w.B_BrowseOutfile, Qt::LeftButton);
    // value(0) yields a default TSaveCall if no save dialog was asked, so the compares fail
    // instead of indexing out of range.
    const TSaveCall call = f.Services->SaveCalls.value(0);
    QCOMPARE(call.Title, QString("Select filename for out file"));
    QVERIFY(call.Filter.startsWith("Any files"));
    QCOMPARE(call.FileName, QString("/data/KIRVOqnd.out"));
    QCOMPARE(w.E_Outfile->text(), existing);
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("last run")); // not emptied, not deleted

    QTest::mouseClick(w.B_BrowseOutfile, Qt::LeftButton);
    QCOMPARE(w.E_Outfile->text(), fresh);
    QVERIFY(!QFileInfo::exists(fresh));
    // Hidden files are listed too, so a stray hidden temporary file would also raise the count
    // above one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(w.E_JobName->text(), QString("KIRVO")); // the rule does not run here
    QVERIFY(messages.Messages.isEmpty());
}

// A chosen name in a folder that does not exist produces exactly one message naming the file, and
// the previous outfile text is kept.
void TestWindow::browseOutfileUnwritableFolder() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    w.E_Outfile->setText("/data/keep.out");
    f.Services->SaveAnswers = {QStringLiteral("/no/such/folder/x.out")};
    TMessageCatcher messages;
    QTest::mouseClick(w.B_BrowseOutfile, Qt::LeftButton);
    QCOMPARE(messages.Messages.size(), 1);
    QVERIFY2(messages.Messages[0].startsWith("Cannot create file \"/no/such/folder/x.out\""),
             qPrintable(messages.Messages[0]));
    QCOMPARE(w.E_Outfile->text(), QString("/data/keep.out"));
}

// The logo's picture and label are both 97x34 and in colour, and the label shows a pointing hand.
// A click opens MakerAddress through the services and nothing else.
void TestWindow::logo() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    const QPixmap picture = w.I_KIRVO->pixmap();
    QCOMPARE(picture.size(), QSize(97, 34));
    QVERIFY(!picture.toImage().isGrayscale());
    QCOMPARE(w.I_KIRVO->size(), QSize(97, 34));
    QCOMPARE(w.I_KIRVO->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(w.I_KIRVO, Qt::LeftButton);
    QCOMPARE(f.Services->Opened, QList<QUrl>{QUrl(MakerAddress())});
    QVERIFY(MakerAddress().contains(".example/"));
}

// Records the window title at the first paint, so the title must already be set before anything is
// drawn, not set later.
void TestWindow::captionOnShow() {
    TWindowFixture f;
    QString titleAtFirstPaint;
    class TPaintWatch : public QObject {
    public:
        TPaintWatch(QWidget* w, QString* out) : Window(w), Out(out) {}
        // Only the first paint is recorded, because later ones find Out already filled. Returning
        // false lets each paint proceed as usual.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && Out->isEmpty())
                *Out = Window->windowTitle();
            return false;
        }
        QWidget* Window;
        QString* Out;
    } watch(&f.Window, &titleAtFirstPaint);
    f.Window.installEventFilter(&watch);
    f.Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.Window));
    QTRY_VERIFY(!titleAtFirstPaint.isEmpty());
    QCOMPARE(titleAtFirstPaint, QString("Ombrix v1.01"));
    // Detaches the filter explicitly. watch is declared after the fixture, so it is destroyed
    // before the window.
    f.Window.removeEventFilter(&watch);
}

// Exceptions thrown from event handlers must reach the application's top-level handler. An
// Exception shows its message, while EAbort ends the handling silently.
void TestWindow::topLevelHandler() {
    class TThrower : public QObject {
    public:
        int Kind = 0;
        bool event(QEvent* e) override {
            if (e->type() == QEvent::User) {
                if (Kind == 0)
                    throw Exception("Process not running");
                throw EAbort();
            }
            return QObject::event(e);
        }
    } thrower;
    TMessageCatcher messages;
    QEvent event(QEvent::User);
    // Kind 0 throws an Exception, whose text becomes the one caught message.
    QCoreApplication::sendEvent(&thrower, &event); // through TApplication::notify
    QCOMPARE(messages.Messages, QStringList{"Process not running"});
    thrower.Kind = 1;
    QCoreApplication::sendEvent(&thrower, &event);
    QCOMPARE(messages.Messages.size(), 1); // the silent abort says nothing

    // A window handler's exception ends in the error box.
    TWindowFixture f;
    // Terminating with nothing running throws from the button's handler, and that message arrives
    // as the second caught one.
    f.Window.B_Terminate->click(); // nothing runs
    QCOMPARE(messages.Messages.last(), QString("Process not running"));
    QCOMPARE(messages.Messages.size(), 2);
    // RunGuarded routes an exception thrown by the given function to the same message path.
    RunGuarded([] { throw Exception("guarded"); });
    QCOMPARE(messages.Messages.last(), QString("guarded"));
}

void TestWindow::deviceSizeFollowsTheScreen() {
    // Under a real X server the test runs at a set resolution and is told the
    // factor it must see (tests/frontend/CMakeLists.txt).
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    w.show();
    w.Expanded = true;
    w.ApplyExpanded();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // QR_EXPECTED_SCALE names the factor the window must see. When it is unset, the window's own
    // ratio is used, and the first compare then holds trivially. A value that does not parse as a
    // number gives 0 and fails.
    const QByteArray expected = qgetenv("QR_EXPECTED_SCALE");
    const qreal scale = expected.isEmpty() ? w.devicePixelRatioF() : expected.toDouble();
    QCOMPARE(w.devicePixelRatioF(), scale);
    // Logical pixels stay the design's; the device pixels grow with the factor. The X
    // server reports the sizes the window went through (as shown, as the settings loaded,
    // as opened here) one after the other: a busy machine may see an earlier one first.
    QTRY_COMPARE(w.size(), QSize(747, 518));
    const QPixmap picture = w.grab();
    // grab returns device pixels. At scale 1.5, 747x518 becomes qRound(1120.5) x 777 = 1121x777.
    QCOMPARE(picture.size(), QSize(qRound(747 * scale), qRound(518 * scale)));
}

// Checks the real window against PlaceInside for both panel states, and then the designed position
// where the screen allows it.
void TestWindow::windowLiesOnItsScreen() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    // Shown, then with the settings panel opened: both times wholly on the screen
    // where it fits, and at the screen's top left where it is larger.
    for (const bool expanded : {false, true}) {
        w.Expanded = expanded;
        w.ApplyExpanded();
        const QRect frame = w.frameGeometry();
        const QString where = QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                                  .arg(frame.x())
                                  .arg(frame.y())
                                  .arg(frame.width())
                                  .arg(frame.height())
                                  .arg(area.width())
                                  .arg(area.height());
        // The frame's top-left must equal what PlaceInside would choose for it, so the window
        // already stands where that function would place it.
        QVERIFY2(frame.topLeft() == PlaceInside(frame, area), qPrintable(where));
        // Full containment is required only when the frame fits the available area. A larger frame
        // is only pinned to the top left.
        if (frame.width() <= area.width() && frame.height() <= area.height())
            QVERIFY2(area.contains(frame), qPrintable(where));
    }
    // Where the designed place fits, the window stands there.
    const QRect designed(QPoint(215, 205), w.frameGeometry().size());
    if (area.contains(designed))
        QCOMPARE(w.frameGeometry().topLeft(), designed.topLeft());
}

// PlaceInside moves a frame the least needed to lie in the area, or to the area's top-left corner
// when it is larger. For example, 747x518 at 215,205 in 853x683 ends at 962 and 723. It moves to x
// 853-747 = 106 and y 683-518 = 165.
void TestWindow::placeInside_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("place");
    const QRect screen(0, 0, 1280, 1024);
    QTest::newRow("fits: stays") << QRect(215, 205, 747, 518) << screen << QPoint(215, 205);
    // 1280 x 1024 at scale 1.5 is 853 x 683 in logical pixels.
    QTest::newRow("too low at scale 1.5: moved up")
        << QRect(215, 205, 747, 518) << QRect(0, 0, 853, 683) << QPoint(106, 165);
    QTest::newRow("off the left and top: moved in")
        << QRect(-50, -20, 300, 200) << screen << QPoint(0, 0);
    // The area's own edges count, not zero. The bottom 900+300 = 1200 exceeds 1080, so y becomes
    // 780, and x already fits between 1280 and 3200.
    QTest::newRow("second screen's own edges")
        << QRect(2000, 900, 400, 300) << QRect(1280, 0, 1920, 1080) << QPoint(2000, 780);
    // An area starting at y 32 pushes a frame at y 0 down to 32.
    QTest::newRow("panel on top: below it")
        << QRect(10, 0, 300, 200) << QRect(0, 32, 1280, 992) << QPoint(10, 32);
    QTest::newRow("larger than the screen: top left")
        << QRect(100, 100, 747, 518) << QRect(0, 0, 640, 512) << QPoint(0, 0);
}

// Compares PlaceInside with each row's expected top-left directly, with no window shown.
void TestWindow::placeInside() {
    QFETCH(QRect, frame);
    QFETCH(QRect, area);
    QFETCH(QPoint, place);
    QCOMPARE(PlaceInside(frame, area), place);
}

// When the desktop cannot open a document, the status line says so with its name. This holds for
// the logo's address and for the help document. A successful open leaves the status line as it
// was.
void TestWindow::desktopThatCannotOpenIsReported() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    // The fakes now report failure for every open until this is set back.
    f.Services->OpenSucceeds = false;
    QTest::mouseClick(w.I_KIRVO, Qt::LeftButton);
    QCOMPARE(f.Services->Opened, QList<QUrl>{QUrl(MakerAddress())});
    QCOMPARE(w.SBar->text(),
             "The desktop cannot open " + MakerAddress() + ": no application is set up to open it");
    w.SBar->clear();
    w.B_Help->click(); // the help document is built beside the tests
    QCOMPARE(f.Services->Opened.size(), 2);
    QVERIFY2(w.SBar->text().startsWith("The desktop cannot open /") &&
                 w.SBar->text().contains("ombrix.pdf"),
             qPrintable(w.SBar->text()));
    // An open that works leaves the status line alone.
    f.Services->OpenSucceeds = true;
    w.SBar->setText("kept");
    QTest::mouseClick(w.I_KIRVO, Qt::LeftButton);
    QCOMPARE(w.SBar->text(), QString("kept"));
}

// A status text wider than the line keeps its start and its end (where a path ends) in
// view, and shows whole as a tip; a text that fits shows as it is, with no tip; markup
// shows as the characters it is made of.
void TestWindow::statusLineShowsLongTextsWhole() {
    TWindowFixture f;
    TF_Quendal& w = f.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString path = "/home/a-user-with-a-long-name/.config/KIRVO/Ombrix.reg.bak.12";
    const QString text = "The settings file /home/a-user-with-a-long-name/.config/KIRVO/"
                         "Ombrix.reg had 3 lines that could not be read (the first, line 7: "
                         "a value line without a name); the other settings were read. The "
                         "original is kept as " +
                         path;
    w.SBar->setText(text);
    QCOMPARE(w.SBar->text(), text);
    // ShownText is what the line draws. The full text stays in text(), while the shown one is
    // elided in the middle with U+2026, keeping both the start and the path's end.
    const QString shown = w.SBar->ShownText();
    QVERIFY2(shown != text && shown.startsWith("The settings file ") &&
                 shown.endsWith("Ombrix.reg.bak.12") && shown.contains(QChar(0x2026)),
             qPrintable(shown));
    // The elided text must fit the line's contents rectangle in the line's own font.
    QVERIFY(w.SBar->fontMetrics().horizontalAdvance(shown) <= w.SBar->contentsRect().width());
    const QPoint at = w.SBar->rect().center();
    // A tooltip event at the line's centre. QTRY waits because the tooltip may appear after the
    // event returns.
    QHelpEvent tip(QEvent::ToolTip, at, w.SBar->mapToGlobal(at));
    QCoreApplication::sendEvent(w.SBar, &tip);
    QTRY_COMPARE(QToolTip::text(), text);
    QToolTip::hideText();

    // Tags must show as characters: the text is kept as it is and the line uses plain text format.
    // It fits, so no tooltip may appear.
    w.SBar->setText("Outfile <b>x</b>.out created");
    QCOMPARE(w.SBar->ShownText(), QString("Outfile <b>x</b>.out created"));
    QCOMPARE(w.SBar->textFormat(), Qt::PlainText);
    QCoreApplication::sendEvent(w.SBar, &tip);
    QTRY_VERIFY(!QToolTip::isVisible());
}

// The temporary settings are created before the application and so outlive it. The application
// must exist before the tests build any widget.
int main(int argc, char** argv) {
    TTemporarySettings settings;
    TApplication app(argc, argv);
    return RunQtTests<TestWindow>(argc, argv);
}

#include "tst_window.moc"
