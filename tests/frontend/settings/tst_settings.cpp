// The window's settings: what a first start shows, every control state saved at close and
// loaded back at the next show, stored values at the edges, a value of the wrong type, and a
// save that fails part way.
#include "Application.h"
#include "F_QuendalRemote.h"
#include "FlEdit.h"
#include "Paths.h"
#include "QtTestMain.h"
#include "RegFile.h"
#include "StatusLine.h"
#include "Registry.h"
#ifndef _WIN32
#include "Registry_posix.h" // the file store's path and its write seam
#endif
#include "WindowLogic.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#ifndef _WIN32
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using TStateChange = std::function<void(TF_Quendal&)>;
using TProbe = std::function<QVariant(TF_Quendal&)>;
using TBadValue = std::function<void(TRegistry&)>;

// Every stored control state, by value name in load order.
using TState = QList<QPair<QString, QVariant>>;

// Reads each control in the order the settings load, so a wrong-type test can revert every entry
// from the failing one onwards by index; grouped radio buttons go into one list so the whole group
// is compared together, and the font entry pairs the bar's value with the real screen font size so
// the two must agree.
TState Snapshot(TF_Quendal& w) {
    QVariantList ticks;
    for (int i = 0; i < w.CLB_OutSettings->count(); ++i)
        ticks << (w.CLB_OutSettings->item(i)->checkState() == Qt::Checked);
    return {
        {"CDFileType", w.CB_CDFileType->currentIndex()},
        {"UDFileType", w.CB_UDFileType->currentIndex()},
        {"QuendalPath", w.E_QuendalPath->text()},
        {"Title", w.E_Title->text()},
        {"UndatedSeries", w.E_UndatedSeries->text()},
        {"CrossdatedSeries", w.E_CrossdatedSeries->text()},
        {"OpenOutFile", w.CB_OpenOutFile->isChecked()},
        {"Outfile", w.E_Outfile->text()},
        {"Jobname", w.E_JobName->text()},
        {"FontSize", QVariantList{w.TB_Font->value(), w.ScreenFontSize()}},
        {"ListUSHC", QVariantList{w.RB_ListUSHC->isChecked(), w.RB_ListUSAD->isChecked()}},
        {"OutputSettings", ticks},
        {"SplineRig", w.FE_Spline->Value()},
        {"AutoRegressive", w.CB_AutoRegressive->isChecked()},
        {"LogTransform", w.CB_LogTransform->isChecked()},
        {"SegLen", w.FE_SegmentLength->Value()},
        {"LagLen", w.FE_LagLength->Value()},
        {"Save", QVariantList{w.RB_SaveC->isChecked(), w.RB_SaveTwo->isChecked(),
                              w.RB_SaveNo->isChecked()}},
        {"OmitRings", w.CB_OmitRings->isChecked()},
        {"FirstDif", w.CB_FirstDifference->isChecked()},
        {"FileTypeUD", w.CHB_FileTypeUD->isChecked()},
        {"FileTypeCD", w.CHB_FileTypeCD->isChecked()},
        {"ListRingMeasuremens", w.CB_ListMeasurements->isChecked()},
        {"CorrelationType", QVariantList{w.RB_Pearson->isChecked(), w.RB_Spearman->isChecked()}},
        {"CritcalLevel", w.FE_CritLevel->Value()},
        {"Expanded", QVariantList{w.Expanded, w.height(), w.B_Settings->text()}},
        {"FontColor", w.ScreenFontColor()},
        {"BkColor", w.ScreenBkColor()},
    };
}

// Names must agree pair by pair before values are compared, so a reordered or missing entry fails
// on its name; a differing value fails with both values printed.
void CompareStates(const TState& actual, const TState& expected) {
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual[i].first, expected[i].first);
        QVERIFY2(actual[i].second == expected[i].second,
                 qPrintable(actual[i].first + ": " + QDebug::toString(actual[i].second) +
                            " instead of " + QDebug::toString(expected[i].second)));
    }
}

// An absent name gives an invalid QVariant.
QVariant Value(const TState& state, const QString& name) {
    for (const auto& [key, value] : state)
        if (key == name)
            return value;
    return {};
}

// Changes every entry with that name and never adds one, so a misspelt name silently leaves the
// state unchanged.
void SetValue(TState& state, const QString& name, const QVariant& value) {
    for (auto& entry : state)
        if (entry.first == name)
            entry.second = value;
}

// What the next load makes of a saved state: the output file is rebuilt from its folder
// and the job name.
TState AfterReload(TState saved) {
    // An output of "/data/x/run.out" with job name "LONGNAME" reloads as
    // "/data/x/LONGNAMEqnd.out", as the stored-value rows expect; an empty job name leaves the
    // saved output file as it was.
    const QString jobName = Value(saved, "Jobname").toString();
    if (!jobName.isEmpty())
        SetValue(saved, "Outfile", JobOutfile(Value(saved, "Outfile").toString(), jobName));
    return saved;
}

QString Data() {
    return QString::fromLocal8Bit(BundledDataDir());
}

QString Program() {
    return QString::fromLocal8Bit(BundledProgramPath());
}

// Writes the settings key with these value lines, as a user or an older version left it.
void StoreSettingsBytes(const QByteArray& lines) {
    // The parent folder may not exist yet in a fresh temporary settings folder, so it is made
    // first.
    const QByteArray path = QByteArray::fromStdString(RegistryFilePath());
    QVERIFY(QDir().mkpath(QFileInfo(QString::fromLocal8Bit(path)).path()));
    QFile file(QString::fromLocal8Bit(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Replaces the whole file with a header, the window's key and the given lines, so nothing from
    // an earlier save survives.
    file.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n" + lines + "\r\n");
}

void StoreSettings(const QString& lines) {
    StoreSettingsBytes(lines.toLocal8Bit());
}

// The settings key as stored, value by value in file order.
QList<RegValue> StoredValues() {
    // An unreadable file, a parse failure or a missing key all give an empty list; only value
    // entries are kept and any other kind of entry in the key is skipped.
    QFile file(QString::fromLocal8Bit(RegistryFilePath()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto document = ParseRegFile(file.readAll().toStdString());
    const RegKey* key =
        document ? document->FindKey("HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix") : nullptr;
    QList<RegValue> values;
    if (key != nullptr)
        for (const RegEntry& entry : key->entries)
            if (const auto* value = std::get_if<RegValue>(&entry))
                values << *value;
    return values;
}

// Shows the window, which loads the settings; closing it saves them.
struct TShownWindow {
    // The window member is fully built before this body runs, so show() triggers the load on a
    // complete window; destroying the struct closes the window, which saves.
    TShownWindow() { Window.show(); }
    TF_Quendal Window;
};

// Lets `g_writesLeft` file writes through, then fails every one as a full disk does.
int g_writesLeft = 0;
// Has the signature of POSIX write so it can stand in for it; while g_writesLeft is above zero it
// counts down and passes the write through, and after that each call fails with ENOSPC and returns
// -1.
ssize_t FailAfterSomeWrites(int fd, const void* data, std::size_t size) {
    if (g_writesLeft > 0) {
        --g_writesLeft;
        return ::write(fd, data, size);
    }
    errno = ENOSPC;
    return -1;
}

} // namespace

// The function types must be known to the meta-type system before they can be used as columns of
// test data.
Q_DECLARE_METATYPE(TStateChange)
Q_DECLARE_METATYPE(TProbe)
Q_DECLARE_METATYPE(TBadValue)

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Each test gets its own empty settings folder; resetting in cleanup deletes that folder, so
    // no test sees another's saved state.
    void init() { Settings = std::make_unique<TTemporarySettings>(); }
    void cleanup() { Settings.reset(); }

    void firstStartShowsDefaultsAndCreatesTheKey();
    void roundTrip_data();
    void roundTrip();
    void storedValue_data();
    void storedValue();
    void wrongTypeStopsTheLoadThere_data();
    void wrongTypeStopsTheLoadThere();
    void saveWritesEveryValueInOrder();
    void failedSaveKeepsStoredSettingsAndSaysSo();
    void largeFileIsParsedOnceAndWrittenOnce();
    void textsLeftAloneAreWrittenBackAsRead();
    void damagedFileIsReadAndSaidOnce();
    void viewerSettingsLiveBesideTheWindows();
#ifndef _WIN32
    void unsavableSettingsAreSaidOnce_data();
    void unsavableSettingsAreSaidOnce();
    void oddSettingsFileIsSetAside_data();
    void oddSettingsFileIsSetAside();
#endif

private:
    std::unique_ptr<TTemporarySettings> Settings;
};

// Shows the window with no settings file at all, so every control must hold its built-in default.
void TestSettings::firstStartShowsDefaultsAndCreatesTheKey() {
    const TMessageCatcher messages;
    TShownWindow shown;
    TF_Quendal& w = shown.Window;
    QVERIFY(messages.Messages.isEmpty());
    // One tick per output part; all eight are on at first start.
    const QVariantList allTicked(8, true);
    CompareStates(Snapshot(w), {
                                   {"CDFileType", 0},
                                   {"UDFileType", 0},
                                   {"QuendalPath", Program()},
                                   {"Title", "Title"},
                                   {"UndatedSeries", Data() + "samples/test.rwl"},
                                   {"CrossdatedSeries", Data() + "samples/test2.rwl"},
                                   {"OpenOutFile", true},
                                   {"Outfile", QString::fromLocal8Bit(HomeDir()) + "KIRVOqnd.out"},
                                   {"Jobname", "KIRVO"},
                                   {"FontSize", QVariantList{7, 7}},
                                   {"ListUSHC", QVariantList{true, false}},
                                   {"OutputSettings", allTicked},
                                   {"SplineRig", 32.0},
                                   {"AutoRegressive", true},
                                   {"LogTransform", true},
                                   {"SegLen", 50.0},
                                   {"LagLen", 25.0},
                                   {"Save", QVariantList{false, false, true}},
                                   {"OmitRings", true},
                                   {"FirstDif", false},
                                   {"FileTypeUD", false},
                                   {"FileTypeCD", false},
                                   {"ListRingMeasuremens", false},
                                   {"CorrelationType", QVariantList{true, false}},
                                   {"CritcalLevel", 0.3281},
                                   {"Expanded", QVariantList{false, TF_Quendal::CollapsedHeight,
                                                             QStringLiteral("Show settings")}},
                                   {"FontColor", QColor(0x80, 0x80, 0x80)},
                                   {"BkColor", QColor(0xC0, 0xC0, 0xC0)},
                               });
    // The key exists from the first start on, still empty.
    QVERIFY(QFile::exists(QString::fromLocal8Bit(RegistryFilePath())));
    // The key opens, yet StoredValues finds no value in it: the first start creates the key
    // without writing values.
    TRegistry registry;
    QVERIFY(registry.OpenKey("\\SOFTWARE\\KIRVO\\Ombrix", false));
    QVERIFY(StoredValues().isEmpty());
}

void TestSettings::roundTrip_data() {
    QTest::addColumn<TStateChange>("change");
    // Pushes controls to edges as well as away from defaults: a path with spaces, quotes and a
    // trailing backslash, non-ASCII text, a negative spline, a segment length of 9999 and a lag of
    // 0.
    QTest::newRow("every control away from its default") << TStateChange([](TF_Quendal& w) {
        w.CB_CDFileType->setCurrentIndex(10);
        w.CB_UDFileType->setCurrentIndex(4);
        w.E_QuendalPath->setText("/opt/q dir/quendal \"x\"\\");
        w.E_Title->setText(QString::fromUtf8("Eichen \xC3\xBC"
                                             "ber 100 Jahre"));
        w.E_UndatedSeries->setText("/data/undated.rwl");
        w.E_CrossdatedSeries->setText("/data/master.rwl");
        w.CB_OpenOutFile->setChecked(false);
        w.E_JobName->setText("AB");
        w.E_Outfile->setText("/data/out/chosen.txt");
        w.TB_Font->setValue(30);
        w.RB_ListUSAD->setChecked(true);
        // Unchecks parts 1, 3, 5 and 7 (indices 0, 2, 4 and 6), so an off-by-one in the stored
        // part names would show.
        for (int i = 0; i < 8; i += 2)
            w.CLB_OutSettings->item(i)->setCheckState(Qt::Unchecked);
        w.FE_Spline->SetValue(-120);
        w.CB_AutoRegressive->setChecked(false);
        w.CB_LogTransform->setChecked(false);
        w.FE_SegmentLength->SetValue(9999);
        w.FE_LagLength->SetValue(0);
        w.RB_SaveC->setChecked(true);
        w.CB_OmitRings->setChecked(false);
        w.CB_FirstDifference->setChecked(true);
        w.CHB_FileTypeUD->setChecked(true);
        w.CHB_FileTypeCD->setChecked(true);
        w.CB_ListMeasurements->setChecked(true);
        w.RB_Spearman->setChecked(true);
        w.FE_CritLevel->SetValue(0.0001);
        // One click opens the settings panel, which changes the expanded flag, the window's height
        // and the button's text together.
        w.B_SettingsClick(w.B_Settings);
        w.SetScreenFontColor(QColor(255, 0, 0));
        w.SetScreenBkColor(QColor(0, 0, 128));
    });
    QTest::newRow("two columns, high output parts off, lists without selection")
        << TStateChange([](TF_Quendal& w) {
               w.RB_SaveTwo->setChecked(true);
               for (int i = 4; i < 8; ++i)
                   w.CLB_OutSettings->item(i)->setCheckState(Qt::Unchecked);
               // Index -1 clears the selection; a stored value of 11 also loads as -1 and is
               // written back that way, as saveWritesEveryValueInOrder checks.
               w.CB_CDFileType->setCurrentIndex(-1);
               w.CB_UDFileType->setCurrentIndex(-1);
           });
    // With no job name the reload does not rebuild the output file, so the typed path itself must
    // come back.
    QTest::newRow("empty job name keeps the chosen output file") << TStateChange([](TF_Quendal& w) {
        w.E_JobName->clear();
        w.E_Outfile->setText("/data/out/chosen.txt");
    });
    // Two clicks return the panel to hidden; passing through 8 makes the final 7 a real change of
    // the bar rather than a value it already held.
    QTest::newRow("panel hidden again, smallest font") << TStateChange([](TF_Quendal& w) {
        w.B_SettingsClick(w.B_Settings);
        w.B_SettingsClick(w.B_Settings);
        w.TB_Font->setValue(8);
        w.TB_Font->setValue(7);
    });
}

// The first window is closed and destroyed inside the block, so its save is complete before the
// second window loads the same file.
void TestSettings::roundTrip() {
    QFETCH(TStateChange, change);
    const TMessageCatcher messages;
    TState saved;
    {
        TShownWindow first;
        change(first.Window);
        saved = Snapshot(first.Window);
        // close() returns true only if the window accepted the close, which is where the save
        // happens.
        QVERIFY(first.Window.close());
    }
    TShownWindow second;
    // The reloaded state must match what was on screen, except for the output file that the reload
    // rebuilds from the job name.
    CompareStates(Snapshot(second.Window), AfterReload(saved));
    QVERIFY(messages.Messages.isEmpty());
}

void TestSettings::storedValue_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<TProbe>("probe");
    QTest::addColumn<QVariant>("expected");

    // Takes pointers to two radio-button members so one probe can serve any pair of them.
    const auto radios = [](QRadioButton* TF_Quendal::*a, QRadioButton* TF_Quendal::*b) {
        return TProbe([a, b](TF_Quendal& w) {
            return QVariantList{(w.*a)->isChecked(), (w.*b)->isChecked()};
        });
    };
    const TProbe save([](TF_Quendal& w) {
        return QVariantList{w.RB_SaveC->isChecked(), w.RB_SaveTwo->isChecked(),
                            w.RB_SaveNo->isChecked()};
    });
    const TProbe font([](TF_Quendal& w) {
        return QVariantList{w.TB_Font->value(), w.ScreenFontSize()};
    });
    const TProbe outfile([](TF_Quendal& w) {
        return QVariantList{w.E_JobName->text(), w.E_Outfile->text()};
    });
    const QString home = QString::fromLocal8Bit(HomeDir());

    // A stored 0 selects the second button of the pair, so the first button must not stay checked
    // alongside it.
    QTest::newRow("ListUSHC 0 selects Adjustment only")
        << "\"ListUSHC\"=dword:00000000"
        << radios(&TF_Quendal::RB_ListUSHC, &TF_Quendal::RB_ListUSAD)
        << QVariant(QVariantList{false, true});
    QTest::newRow("CorrelationType 0 selects Spearman only")
        << "\"CorrelationType\"=dword:00000000"
        << radios(&TF_Quendal::RB_Pearson, &TF_Quendal::RB_Spearman)
        << QVariant(QVariantList{false, true});
    QTest::newRow("Save 1 selects C")
        << "\"Save\"=dword:00000001" << save << QVariant(QVariantList{true, false, false});
    QTest::newRow("Save 2 selects Two Columns")
        << "\"Save\"=dword:00000002" << save << QVariant(QVariantList{false, true, false});
    // Values other than 1 and 2, such as 0 and 4, leave the default "don't save" button checked.
    QTest::newRow("Save 0 keeps Dont save")
        << "\"Save\"=dword:00000000" << save << QVariant(QVariantList{false, false, true});
    QTest::newRow("Save 4 keeps Dont save")
        << "\"Save\"=dword:00000004" << save << QVariant(QVariantList{false, false, true});
    // A stored 50 is above the bar's range and comes out at 30; a stored 3 is below it and leaves
    // 7, with the screen font following the bar both times.
    QTest::newRow("FontSize 50 puts bar and font at 30")
        << "\"FontSize\"=dword:00000032" << font << QVariant(QVariantList{30, 30});
    QTest::newRow("FontSize 3 leaves bar and font at 7")
        << "\"FontSize\"=dword:00000003" << font << QVariant(QVariantList{7, 7});
    // An index past the end of the list selects nothing instead of failing the load.
    QTest::newRow("CDFileType 11 selects nothing")
        << "\"CDFileType\"=dword:0000000b"
        << TProbe([](TF_Quendal& w) { return w.CB_CDFileType->currentIndex(); }) << QVariant(-1);
    QTest::newRow("empty Jobname keeps the stored Outfile")
        << "\"Outfile\"=\"/data/x/run.out\"\r\n\"Jobname\"=\"\"" << outfile
        << QVariant(QVariantList{"", "/data/x/run.out"});
    QTest::newRow("empty Jobname without Outfile shows home")
        << "\"Jobname\"=\"\"" << outfile << QVariant(QVariantList{"", home});
    QTest::newRow("Jobname keeps the stored Outfile folder")
        << "\"Outfile\"=\"/data/x/run.out\"\r\n\"Jobname\"=\"LONGNAME\"" << outfile
        << QVariant(QVariantList{"LONGNAME", "/data/x/LONGNAMEqnd.out"});
    // A dword of 0x100 has a zero low byte but still reads as true, so booleans are tested against
    // zero and not against one.
    QTest::newRow("any non-zero boolean is true")
        << "\"FirstDif\"=dword:00000100"
        << TProbe([](TF_Quendal& w) { return w.CB_FirstDifference->isChecked(); })
        << QVariant(true);
    QTest::newRow("Expanded shows the panel")
        << "\"Expanded\"=dword:00000001" << TProbe([](TF_Quendal& w) {
               return QVariantList{w.Expanded, w.height(), w.B_Settings->text()};
           })
        << QVariant(QVariantList{true, TF_Quendal::ExpandedHeight, "Hide settings"});
    // 000000ff gives red 255 and 00ff0000 gives blue 255: the lowest byte is red and the third
    // byte is blue.
    QTest::newRow("colours are stored blue-green-red")
        << "\"FontColor\"=dword:000000ff\r\n\"BkColor\"=dword:00ff0000"
        << TProbe([](TF_Quendal& w) {
               return QVariantList{w.ScreenFontColor(), w.ScreenBkColor()};
           })
        << QVariant(QVariantList{QColor(255, 0, 0), QColor(0, 0, 255)});
    // The text must come back exactly as the expected value shows, with no environment variable
    // substituted.
    QTest::newRow("expandable string read unexpanded")
        << "\"Title\"=hex(2):24,48,4f,4d,45,00"
        << TProbe([](TF_Quendal& w) { return w.E_Title->text(); }) << QVariant("$HOME");
}

void TestSettings::storedValue() {
    QFETCH(QString, stored);
    QFETCH(TProbe, probe);
    QFETCH(QVariant, expected);
    // Written before the catcher and the window exist, so the window's first load reads it.
    StoreSettings(stored);
    const TMessageCatcher messages;
    TShownWindow shown;
    QCOMPARE(probe(shown.Window), expected);
    QVERIFY(messages.Messages.isEmpty());
}

void TestSettings::wrongTypeStopsTheLoadThere_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<TBadValue>("store");
    QTest::addColumn<QString>("message");
    // Each row writes one value with a type the load does not accept; the third column is the one
    // message box the load must raise.
    QTest::newRow("SplineRig as a DWORD")
        << "SplineRig" << TBadValue([](TRegistry& r) { r.WriteInteger("SplineRig", 32); })
        << "Invalid data type for 'SplineRig'";
    // CDFileType is loaded first, so from this row on nothing stored is applied.
    QTest::newRow("first value too long for an integer")
        << "CDFileType" << TBadValue([](TRegistry& r) { r.WriteString("CDFileType", "0000"); })
        << "Failed to get data for 'CDFileType'";
    // After Expanded: the flag must still agree with the window's height.
    QTest::newRow("FontColor as text")
        << "FontColor" << TBadValue([](TRegistry& r) { r.WriteString("FontColor", "red"); })
        << "Invalid data type for 'FontColor'";
}

void TestSettings::wrongTypeStopsTheLoadThere() {
    QFETCH(QString, name);
    QFETCH(TBadValue, store);
    QFETCH(QString, message);
    const TMessageCatcher messages;
    TState saved;
    {
        // Changes controls both before and after each bad value in load order, so the test can see
        // which values loaded and which were skipped.
        TShownWindow first;
        TF_Quendal& w = first.Window;
        w.CB_CDFileType->setCurrentIndex(3);
        w.E_Title->setText("Kept");
        w.E_JobName->setText("JN");
        w.TB_Font->setValue(12);
        w.RB_ListUSAD->setChecked(true);
        w.CLB_OutSettings->item(7)->setCheckState(Qt::Unchecked);
        w.CB_AutoRegressive->setChecked(false);
        w.RB_SaveTwo->setChecked(true);
        w.B_SettingsClick(w.B_Settings);
        w.SetScreenFontColor(QColor(9, 9, 9));
        w.SetScreenBkColor(QColor(1, 2, 3));
        // Taken before the close so it matches what the save writes, already adjusted as the next
        // load will adjust it.
        saved = AfterReload(Snapshot(w));
        QVERIFY(w.close());
    }
    {
        // Writes the bad value into the key that the first window saved, and lets the registry
        // object go before the next window loads.
        TRegistry registry;
        QVERIFY(registry.OpenKey("\\SOFTWARE\\KIRVO\\Ombrix", false));
        store(registry);
    }
    // Never shown, so it never loads settings; its snapshot is the state a window has before any
    // load.
    TF_Quendal untouched;
    const TState initial = Snapshot(untouched);

    TShownWindow second;
    // A bad value must not keep the window from showing.
    QVERIFY(second.Window.isVisible());
    // Exactly one message box, with the text the row expects.
    QCOMPARE(messages.Messages, QStringList{message});
    const TState loaded = Snapshot(second.Window);
    TState expected = saved;
    bool failed = false;
    for (int i = 0; i < expected.size(); ++i) {
        // Once the bad value's name is reached, the flag stays set: for the SplineRig row, Title
        // and the entries before SplineRig keep their saved values, while SplineRig and everything
        // after it are expected at the untouched window's values.
        failed = failed || expected[i].first == name;
        if (failed)
            expected[i] = initial[i];
    }
    // The panel's state is applied only once every value has loaded.
    SetValue(expected, "Expanded", Value(initial, "Expanded"));
    CompareStates(loaded, expected);
}

void TestSettings::saveWritesEveryValueInOrder() {
    // Two values already stored: CDFileType with an index past the list and Version with an older
    // text.
    StoreSettings("\"CDFileType\"=dword:0000000b\r\n\"Version\"=\"100\"");
    {
        TShownWindow shown;
        shown.Window.RB_SaveTwo->setChecked(true);
        QVERIFY(shown.Window.close());
    }
    // CDFileType and Version keep the first places they had in the file; the rest appear in the
    // order the save writes them.
    const QStringList order = {
        "CDFileType",      "Version",         "QuendalPath",      "Jobname",
        "Title",           "UndatedSeries",   "CrossdatedSeries", "OpenOutFile",
        "ListUSHC",        "FontSize",        "OutputSettings1",  "OutputSettings2",
        "OutputSettings3", "OutputSettings4", "OutputSettings5",  "OutputSettings6",
        "OutputSettings7", "OutputSettings8", "SplineRig",        "AutoRegressive",
        "LogTransform",    "SegLen",          "LagLen",           "Save",
        "OmitRings",       "FirstDif",        "Expanded",         "ListRingMeasuremens",
        "UDFileType",      "FileTypeUD",      "FileTypeCD",       "CorrelationType",
        "CritcalLevel",    "FontColor",       "BkColor",          "Outfile"};
    QStringList names;
    QMap<QString, RegValue> byName;
    for (const RegValue& value : StoredValues()) {
        names << QString::fromStdString(value.name);
        byName[names.back()] = value;
    }
    // Values already in the key keep their places; the others follow in save order.
    QCOMPARE(names, order);
    // Builds the four bytes of a dword lowest byte first: -1 gives ff ff ff ff and 2 gives 02 00
    // 00 00.
    const auto dword = [](std::int32_t n) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) >> (8 * i)));
        return bytes;
    };
    // The stored 11 selected nothing, so the save writes the combo box's -1 and not the 11 it
    // read.
    QCOMPARE(byName["CDFileType"].data, dword(-1));
    QCOMPARE(byName["Save"].data, dword(2));
    QCOMPARE(byName["FontSize"].type, RegValueType::Dword);
    // The critical level is stored as eight binary bytes, not as a dword or text.
    QCOMPARE(byName["CritcalLevel"].type, RegValueType::Binary);
    QCOMPARE(byName["CritcalLevel"].data.size(), std::size_t{8});
    // The save replaced the stored "100" with "101", terminating zero included.
    const std::vector<std::uint8_t> version = {'1', '0', '1', 0};
    QCOMPARE(byName["Version"].data, version);
    QCOMPARE(byName["Version"].type, RegValueType::String);
}

// The disk fills up as the window closes: the stored settings stay whole, the status line
// says that they were not saved, and no message box holds the close up.
void TestSettings::failedSaveKeepsStoredSettingsAndSaysSo() {
    {
        // The first window's close writes a complete set of values, the baseline that the failed
        // save must leave intact.
        TShownWindow first;
        QVERIFY(first.Window.close());
    }
    const QList<RegValue> old = StoredValues();
    const TMessageCatcher messages;
    TShownWindow second;
    TF_Quendal& w = second.Window;
    w.E_QuendalPath->setText("/new/quendal");
    w.E_JobName->setText("NEW");
    w.E_Title->setText("New title");
    w.CB_OpenOutFile->setChecked(false);
    // The save is one rewrite of the file, and the disk is full.
    g_writesLeft = 0;
    // The previous hook is restored right after the close, so every later file write in the test
    // is real.
    const RegistryWriteFunction previous = SetRegistryWriteFunction(&FailAfterSomeWrites);
    const bool closed = w.close();
    SetRegistryWriteFunction(previous);
    // The close must still go ahead even though the save failed.
    QVERIFY(closed);
    QVERIFY(messages.Messages.isEmpty());
    QCOMPARE(w.SBar->text(),
             QString("The settings cannot be saved: Failed to set data for 'Version'"));

    TRegistry registry;
    QVERIFY(registry.OpenKey("\\SOFTWARE\\KIRVO\\Ombrix", false));
    // The stored values are still the first window's defaults, none of the edits made in the
    // second window.
    QCOMPARE(registry.ReadString("QuendalPath"), (Program()).toStdString());
    QCOMPARE(registry.ReadString("Jobname"), std::string("KIRVO"));
    QCOMPARE(registry.ReadString("Title"), std::string("Title"));
    QCOMPARE(registry.ReadBool("OpenOutFile"), true);
    // Every stored value, including those the test did not edit, must equal the baseline.
    QCOMPARE(StoredValues(), old);
}

// 20,000 values of another program in the same file: the start parses the file once and the
// close writes it once, the other key kept whole.
void TestSettings::largeFileIsParsedOnceAndWrittenOnce() {
    // Another program's key with 20,000 values, so a parse or write per value would show in the
    // counters.
    QString other = "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n";
    for (int i = 0; i < 20000; ++i)
        other += QString("\"Value%1\"=\"%2\"\r\n").arg(i).arg(i * 7);
    StoreSettings("\"Title\"=\"large\"\r\n" + other);
    // Counters read before the window exists, so only the window's own parses and saves are
    // counted.
    const std::uint64_t parses = RegistryFileParses();
    const std::uint64_t saves = RegistryFileSaves();
    {
        TShownWindow shown;
        QCOMPARE(shown.Window.E_Title->text(), QString("large"));
        QCOMPARE(RegistryFileParses() - parses, 1u);
        shown.Window.E_Title->setText("changed");
        QVERIFY(shown.Window.close());
    }
    QCOMPARE(RegistryFileSaves() - saves, 1u);
    QFile file(QString::fromLocal8Bit(RegistryFilePath()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // The other key's text must survive the rewrite byte for byte.
    QVERIFY(stored.contains(other.toUtf8()));
    QVERIFY(stored.contains("\"Title\"=\"changed\"\r\n"));
}

// Bytes that are not UTF-8 and texts longer than a field holds are written back as they were
// read while the user leaves the field alone; an edited field stores its new text.
void TestSettings::textsLeftAloneAreWrittenBackAsRead() {
    // A path of more than 40,000 characters.
    const QString longPath = "/data/" + QString(40000, 'p') + ".rwl";
    // Title and CrossdatedSeries hold single high bytes that are not valid UTF-8.
    StoreSettingsBytes("\"Title\"=\"Eichen f\xFCr Kl\xE4ranlage\"\r\n"
                       "\"UndatedSeries\"=\"" +
                       longPath.toUtf8() + "\"\r\n\"CrossdatedSeries\"=\"/data/m\xE4ster.rwl\"");
    // Returns a value's stored bytes as they are, terminating zero included, or an empty array if
    // the name is absent.
    const auto raw = [](const QString& name) {
        for (const RegValue& value : StoredValues())
            if (value.name == name.toStdString())
                return QByteArray(reinterpret_cast<const char*>(value.data.data()),
                                  static_cast<qsizetype>(value.data.size()));
        return QByteArray();
    };
    const QByteArray title = raw("Title");
    // The explicit length of 21 covers every text byte; the stored data adds one terminating zero
    // byte.
    QCOMPARE(title, QByteArray("Eichen f\xFCr Kl\xE4ranlage", 21) + '\0');
    {
        TShownWindow shown;
        shown.Window.E_CrossdatedSeries->setText("/data/new.rwl");
        QVERIFY(shown.Window.close());
    }
    // Title and UndatedSeries were left alone, so their bytes must equal what was read; only
    // CrossdatedSeries was edited.
    QCOMPARE(raw("Title"), title);
    QCOMPARE(raw("UndatedSeries"), longPath.toUtf8() + '\0');
    QCOMPARE(raw("CrossdatedSeries"), QByteArray("/data/new.rwl") + '\0');
}

// A hand-edited line with a backslash that is not doubled: the other settings load, the
// status line says once that the file had errors and where the original is.
void TestSettings::damagedFileIsReadAndSaidOnce() {
    // The C++ escapes leave single backslashes in the file, where the file format needs them
    // doubled, so only the UndatedSeries line is unreadable.
    StoreSettings("\"Title\"=\"kept\"\r\n"
                  "\"UndatedSeries\"=\"C:\\data\\u0.rwl\"\r\n"
                  "\"Jobname\"=\"JOB\"");
    const TMessageCatcher messages;
    const QString path = QString::fromLocal8Bit(RegistryFilePath());
    {
        TShownWindow shown;
        TF_Quendal& w = shown.Window;
        QCOMPARE(w.E_Title->text(), QString("kept"));
        QCOMPARE(w.E_JobName->text(), QString("JOB"));
        // The unreadable value falls back to its default while the lines around it load.
        QCOMPARE(w.E_UndatedSeries->text(), Data() + "samples/test.rwl");
        const QString status = w.SBar->text();
        // The status names the settings file and a count of one unreadable line.
        QVERIFY2(status.contains(path + " had 1 line that could not be read"), qPrintable(status));
        QVERIFY2(status.contains("The original is kept as " + path + ".bak"), qPrintable(status));
        // Wider than the status line: its end, the backup's name, stays in view.
        QVERIFY2(w.SBar->ShownText().endsWith("Ombrix.reg.bak"), qPrintable(w.SBar->ShownText()));
        QVERIFY(w.close());
    }
    QVERIFY(messages.Messages.isEmpty());
    QFile backup(path + ".bak");
    QVERIFY(backup.open(QIODevice::ReadOnly));
    // The backup keeps the original, unreadable line unchanged.
    QVERIFY(backup.readAll().contains("C:\\data\\u0.rwl"));
    // The first window's close wrote a clean file, so the next start reads it without a complaint.
    TShownWindow again;
    QCOMPARE(again.Window.E_Title->text(), QString("kept"));
    QVERIFY(!again.Window.SBar->text().contains("could not be read"));
}

// The crossdating view keeps its recent reports through QSettings: under the window's
// organisation, in the same folder as the window's settings file.
void TestSettings::viewerSettingsLiveBesideTheWindows() {
    // The window and the viewer share this organisation name, which QSettings uses to place its
    // file.
    QCOMPARE(QCoreApplication::organizationName(), QString("KIRVO"));
    const QString folder = QFileInfo(QString::fromLocal8Bit(RegistryFilePath())).path();
    // The settings file lives in a KIRVO folder under the temporary configuration folder that init
    // set.
    QCOMPARE(folder, Settings->Dir.path() + "/KIRVO");
    // A default-built QSettings must resolve to a file in that same folder.
    QCOMPARE(QFileInfo(QSettings().fileName()).path(), folder);
}

#ifndef _WIN32
void TestSettings::unsavableSettingsAreSaidOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // how the status line says why
    // Each row puts a different obstacle at the settings file's place; the second column is the
    // reason the status must give.
    QTest::newRow("settings file is a folder") << "folder"
                                               << "Ombrix.reg is a folder";
    QTest::newRow("settings file is a loop of links")
        << "loop"
        << "Ombrix.reg: Too many levels of symbolic links";
    QTest::newRow("settings folder is read-only") << "read-only"
                                                  << "KIRVO cannot be written: Permission denied";
}

// Where the settings cannot be saved the start says so once, with the reason; the close
// then drops the changes without saying it again and without a message box.
void TestSettings::unsavableSettingsAreSaidOnce() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = QString::fromLocal8Bit(RegistryFilePath());
    const QString folder = QFileInfo(path).path();
    QVERIFY(QDir().mkpath(folder));
    // A folder at the file's own path.
    if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "loop") {
        // Two links pointing at each other, so resolving either never ends.
        QVERIFY(QFile::link(path + ".other", path));
        QVERIFY(QFile::link(path, path + ".other"));
    }
    QByteArray before;
    if (kind == "read-only") {
        // A readable file is stored first, so the test can check it is still read and left
        // unchanged.
        StoreSettings("\"Title\"=\"kept\"");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        before = file.readAll();
        // The folder keeps read and search permission for its owner but loses write permission.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    // Permission bits bind everyone but the superuser: as the superuser, the file system
    // checks of this thread are made as the folder's owner, whom they do bind.
    const bool superuser = ::geteuid() == 0;
    if (kind == "read-only" && superuser) {
        const QByteArray top = Settings->Dir.path().toLocal8Bit();
        // Hands the whole temporary tree to user id 65534, so the permission bits set above bind
        // that user.
        QVERIFY(std::system(("chown -R 65534 '" + top + "'").constData()) == 0);
        ::setfsuid(65534);
    }
    // Runs even when a check fails: restores this thread's file-system user and the folder's write
    // permission, so cleanup can delete the temporary folder.
    const auto restore = qScopeGuard([&] {
        if (kind == "read-only" && superuser)
            ::setfsuid(0);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const TMessageCatcher messages;
    TShownWindow shown;
    TF_Quendal& w = shown.Window;
    // Read right after the start, before any change, so it is the start's own message.
    const QString status = w.SBar->text();
    QVERIFY2(status.startsWith("The settings cannot be saved: ") && status.contains(reason) &&
                 status.endsWith("Changes made now are lost when the window closes"),
             qPrintable(status));
    if (kind == "read-only")
        QCOMPARE(w.E_Title->text(), QString("kept")); // what can be read is still read
    w.E_Title->setText("changed");
    QVERIFY(w.close());
    // The close leaves the status as the start set it, so the failure is reported once.
    QCOMPARE(w.SBar->text(), status); // said once
    QVERIFY(messages.Messages.isEmpty());
    if (kind == "read-only") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The stored file must be byte for byte what it was before the start.
        QCOMPARE(file.readAll(), before);
    }
}

void TestSettings::oddSettingsFileIsSetAside_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what"); // how the status line names it
    // Each row puts something at the settings file's place that is not a regular file of bounded
    // size; the second column is how the status must describe it.
    QTest::newRow("FIFO: the open would wait for a writer") << "fifo"
                                                            << " is a FIFO;";
    QTest::newRow("link to /dev/zero: no end to read") << "zero"
                                                       << " is a link to a device;";
    QTest::newRow("sparse file of 2 GB")
        << "sparse"
        << " is a file of 2,147,483,648 bytes, more than the 1,048,576 (1 MB)";
    QTest::newRow("settings just over the bound")
        << "over"
        << " is a file of 1,048,577 bytes, more than the 1,048,576 (1 MB)";
}

// Only a regular file of a bounded size is read: anything else at the file's place is set
// aside under the backup name, untouched, and the window starts at once with its defaults,
// the status line saying so; the close saves a new file.
void TestSettings::oddSettingsFileIsSetAside() {
    QFETCH(QString, kind);
    QFETCH(QString, what);
    const QString path = QString::fromLocal8Bit(RegistryFilePath());
    const QByteArray local = path.toLocal8Bit();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (kind == "fifo") {
        // An open of a FIFO blocks until a writer appears, so a start that opened it would hang.
        QCOMPARE(::mkfifo(local.constData(), 0600), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "sparse") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing an empty file to 2 << 30 bytes, which is 2,147,483,648, makes a sparse file
        // without writing data.
        QVERIFY(file.resize(qint64{2} << 30));
    } else {
        // Well-formed settings, one byte more than the bound.
        QByteArray text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                          "\"Title\"=\"over\"\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n";
        // Appends values until the text holds at least 1,048,576 bytes.
        for (int i = 0; text.size() < (1 << 20); ++i)
            text +=
                "\"Value" + QByteArray::number(i) + "\"=\"" + QByteArray::number(i * 7) + "\"\r\n";
        // Cut to 1,048,574 bytes and given two blank-line endings, then cut to 1,048,577, so the
        // file is one byte over the bound.
        text.truncate((1 << 20) - 2);
        text += "\r\n\r\n";
        text.truncate((1 << 20) + 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), qint64{(1 << 20) + 1});
    }
    struct stat before {};
    // lstat does not follow links, so for the link row this records the link itself, the entry
    // that must be set aside.
    QCOMPARE(::lstat(local.constData(), &before), 0);

    const TMessageCatcher messages;
    {
        TShownWindow shown;
        TF_Quendal& w = shown.Window;
        // The window starts from defaults; nothing is read from the set-aside entry.
        QCOMPARE(w.E_Title->text(), QString("Title"));
        QCOMPARE(w.E_UndatedSeries->text(), Data() + "samples/test.rwl");
        const QString status = w.SBar->text();
        QVERIFY2(status.contains(path + what), qPrintable(status));
        QVERIFY2(status.contains("the settings start from their defaults. The original is kept "
                                 "as " +
                                 path + ".bak"),
                 qPrintable(status));
        w.E_Title->setText("after");
        QVERIFY(w.close());
    }
    QVERIFY(messages.Messages.isEmpty());
    // Set aside as it was: the same entry under the backup's name.
    struct stat aside {};
    QCOMPARE(::lstat((local + ".bak").constData(), &aside), 0);
    // The same inode under the backup name shows the entry was renamed, not copied or read.
    QCOMPARE(aside.st_ino, before.st_ino);
    QCOMPARE(aside.st_mode, before.st_mode);
    QCOMPARE(aside.st_size, before.st_size);
    // The set-aside link still points where it did.
    if (kind == "zero")
        QCOMPARE(QFileInfo(path + ".bak").symLinkTarget(), QString("/dev/zero"));
    // The new settings file is an ordinary one with the window's settings.
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    TShownWindow again;
    // The next start reads that new file, shows the saved title and says nothing about setting a
    // file aside.
    QCOMPARE(again.Window.E_Title->text(), QString("after"));
    QVERIFY(!again.Window.SBar->text().contains("was not read"));
}
#endif

int main(int argc, char** argv) {
    // Set before the application object exists, so nothing the application reads at construction
    // reaches the real settings; each test's init then points the settings at a fresh folder of
    // its own.
    TTemporarySettings settings;
    TApplication app(argc, argv);
    return RunQtTests<TestSettings>(argc, argv);
}

#include "tst_settings.moc"
