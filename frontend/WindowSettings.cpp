// Loading and saving the window's settings: every value under one registry key, read into
// the controls as the window is first shown and written back from them when it closes. The
// controls are the settings; only the stored bytes of each text are kept beside its field,
// so that a text the user left alone is written back exactly as it was read (bytes that are
// not UTF-8, text longer than a field holds).
#include "ExtRegistry.h"
#include "F_QuendalRemote.h"
#include "Paths.h"
#include "Registry.h"

#include <QColor>
#include <QLineEdit>
#include <QListWidget>
#include <QVariant>

#include <exception>
#include <string>

namespace {

const std::string SettingsKey = std::string("\\SOFTWARE\\") + SettingsOrganization + "\\Ombrix";
const std::string SettingsVersion = "101";

// Defaults for values absent from the key. The paths are the bundled program and samples
// and the user's home folder.
constexpr int DefaultFileType = 0;
constexpr const char* DefaultTitle = "Title";
constexpr const char* DefaultJobName = "KIRVO";
constexpr int DefaultFontSize = 7;
constexpr int DefaultSave = 3;
constexpr double DefaultSplineRig = 32;
constexpr double DefaultSegLen = 50;
constexpr double DefaultLagLen = 25;
constexpr double DefaultCritcalLevel = 0.3281;
constexpr int DefaultFontColor = 0x808080; // grey
constexpr int DefaultBkColor = 0xC0C0C0;   // silver
constexpr int OutputSettingsCount = 8;

std::string DefaultQuendalPath() {
    return BundledProgramPath();
}

std::string DefaultCrossdatedSeries() {
    return BundledDataDir() + "samples/test2.rwl";
}

std::string DefaultUndatedSeries() {
    return BundledDataDir() + "samples/test.rwl";
}

std::string DefaultOutfile() {
    return HomeDir();
}

std::string OutputSettingsName(int item) {
    return "OutputSettings" + std::to_string(item + 1);
}

std::string ToStored(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

QString FromStored(const std::string& text) {
    return QString::fromLocal8Bit(text);
}

// A field's text from its stored bytes, the bytes kept beside it with the text it showed.
const char* const StoredBytesProperty = "storedBytes";
const char* const StoredTextProperty = "storedText";

void SetStoredText(QLineEdit* edit, const std::string& stored) {
    edit->setText(FromStored(stored));
    edit->setProperty(StoredBytesProperty, QByteArray::fromStdString(stored));
    edit->setProperty(StoredTextProperty, edit->text());
}

// The bytes to store for a field: those it was loaded from while its text is unchanged.
std::string StoredText(const QLineEdit* edit) {
    const QVariant shown = edit->property(StoredTextProperty);
    if (shown.isValid() && shown.toString() == edit->text())
        return edit->property(StoredBytesProperty).toByteArray().toStdString();
    return ToStored(edit->text());
}

// Colours are stored as 0x00BBGGRR.
int ToStoredColor(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

QColor FromStoredColor(int value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// A stored index outside the list leaves it with nothing selected.
void SelectItem(QComboBox* list, int index) {
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

std::string UnsavedSettingsText(const std::string& why) {
    return "The settings cannot be saved: " + why;
}

} // namespace

// Reads each value and sets its control at once, so that a value that cannot be read stops
// the load there with everything before it applied; the exception reaches the show
// handler's error box.
void TF_Quendal::LoadSettings() {
    TExtRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    // When the key can be neither opened nor created every value is absent: all defaults.
    registry.OpenKey(SettingsKey, true);
    // A settings file with lines that could not be read, and settings that cannot be saved:
    // said once, before any value can stop the load.
    std::string notice = TakeRegistryStoreNotice();
    const std::string problem = RegistryStoreWriteProblem();
    if (!problem.empty()) {
        SaveProblemTold_ = true;
        notice += (notice.empty() ? "" : ". ") + UnsavedSettingsText(problem) +
                  ". Changes made now are lost when the window closes";
    }
    if (!notice.empty())
        SBar->setText(FromStored(notice));

    SelectItem(CB_CDFileType, registry.ReadIntegerDef("CDFileType", DefaultFileType));
    SelectItem(CB_UDFileType, registry.ReadIntegerDef("UDFileType", DefaultFileType));
    SetStoredText(E_QuendalPath, registry.ReadStringDef("QuendalPath", DefaultQuendalPath()));
    SetStoredText(E_Title, registry.ReadStringDef("Title", DefaultTitle));
    SetStoredText(E_UndatedSeries, registry.ReadStringDef("UndatedSeries", DefaultUndatedSeries()));
    SetStoredText(E_CrossdatedSeries,
                  registry.ReadStringDef("CrossdatedSeries", DefaultCrossdatedSeries()));
    CB_OpenOutFile->setChecked(registry.ReadBoolDef("OpenOutFile", true));
    SetStoredText(E_Outfile, registry.ReadStringDef("Outfile", DefaultOutfile()));
    // A job name other than the field's text runs the job-name rule, which rebuilds
    // E_Outfile from its folder and the job name.
    SetStoredText(E_JobName, registry.ReadStringDef("Jobname", DefaultJobName));
    // The track bar keeps the position within its range; a changed position sets the
    // screen's font through its change handler.
    TB_Font->setValue(registry.ReadIntegerDef("FontSize", DefaultFontSize));
    if (registry.ReadBoolDef("ListUSHC", true))
        RB_ListUSHC->setChecked(true);
    else
        RB_ListUSAD->setChecked(true);
    for (int item = 0; item < OutputSettingsCount; ++item) {
        const bool ticked = registry.ReadBoolDef(OutputSettingsName(item), true);
        CLB_OutSettings->item(item)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    FE_Spline->SetValue(registry.ReadFloatDef("SplineRig", DefaultSplineRig));
    CB_AutoRegressive->setChecked(registry.ReadBoolDef("AutoRegressive", true));
    CB_LogTransform->setChecked(registry.ReadBoolDef("LogTransform", true));
    FE_SegmentLength->SetValue(registry.ReadFloatDef("SegLen", DefaultSegLen));
    FE_LagLength->SetValue(registry.ReadFloatDef("LagLen", DefaultLagLen));
    switch (registry.ReadIntegerDef("Save", DefaultSave)) {
    case 1:
        RB_SaveC->setChecked(true);
        break;
    case 2:
        RB_SaveTwo->setChecked(true);
        break;
    case 3:
        RB_SaveNo->setChecked(true);
        break;
    default:
        break; // any other value changes nothing
    }
    CB_OmitRings->setChecked(registry.ReadBoolDef("OmitRings", true));
    CB_FirstDifference->setChecked(registry.ReadBoolDef("FirstDif", false));
    CHB_FileTypeUD->setChecked(registry.ReadBoolDef("FileTypeUD", false));
    CHB_FileTypeCD->setChecked(registry.ReadBoolDef("FileTypeCD", false));
    CB_ListMeasurements->setChecked(registry.ReadBoolDef("ListRingMeasuremens", false));
    // From the stored value, not from RB_Pearson: a checked radio button of an exclusive
    // group refuses to be unchecked directly.
    const bool pearson = registry.ReadBoolDef("CorrelationType", true);
    RB_Pearson->setChecked(pearson);
    RB_Spearman->setChecked(!pearson);
    FE_CritLevel->SetValue(registry.ReadFloatDef("CritcalLevel", DefaultCritcalLevel));
    // Taken over with the height below, so that a load stopped by a later value leaves the
    // flag and the window's height agreeing.
    const bool expanded = registry.ReadBoolDef("Expanded", false);
    SetScreenFontColor(FromStoredColor(registry.ReadIntegerDef("FontColor", DefaultFontColor)));
    SetScreenBkColor(FromStoredColor(registry.ReadIntegerDef("BkColor", DefaultBkColor)));

    Expanded = expanded;
    ApplyExpanded();
    registry.CloseKey();
}

// The values are held and stored together in one update (one rewrite of the settings file),
// so a save that fails leaves the stored settings as they were. A failure shows in the status
// line, once, and does not hold up the close.
void TF_Quendal::SaveSettings() {
    TRegistry registry;
    try {
        registry.SetRootKey(HKEY_CURRENT_USER);
        registry.SetAccess(KEY_ALL_ACCESS);
        registry.OpenKey(SettingsKey, true);
        registry.HoldWrites();

        registry.WriteString("Version", SettingsVersion);
        registry.WriteString("QuendalPath", StoredText(E_QuendalPath));
        registry.WriteString("Jobname", StoredText(E_JobName));
        registry.WriteString("Title", StoredText(E_Title));
        registry.WriteString("UndatedSeries", StoredText(E_UndatedSeries));
        registry.WriteString("CrossdatedSeries", StoredText(E_CrossdatedSeries));
        registry.WriteBool("OpenOutFile", CB_OpenOutFile->isChecked());
        registry.WriteBool("ListUSHC", RB_ListUSHC->isChecked());
        registry.WriteInteger("FontSize", ScreenFontSize());
        for (int item = 0; item < OutputSettingsCount; ++item)
            registry.WriteBool(OutputSettingsName(item),
                               CLB_OutSettings->item(item)->checkState() == Qt::Checked);
        registry.WriteFloat("SplineRig", FE_Spline->Value());
        registry.WriteBool("AutoRegressive", CB_AutoRegressive->isChecked());
        registry.WriteBool("LogTransform", CB_LogTransform->isChecked());
        registry.WriteFloat("SegLen", FE_SegmentLength->Value());
        registry.WriteFloat("LagLen", FE_LagLength->Value());
        registry.WriteInteger("Save", RB_SaveC->isChecked() ? 1 : RB_SaveTwo->isChecked() ? 2 : 3);
        registry.WriteBool("OmitRings", CB_OmitRings->isChecked());
        registry.WriteBool("FirstDif", CB_FirstDifference->isChecked());
        registry.WriteBool("Expanded", Expanded);
        registry.WriteBool("ListRingMeasuremens", CB_ListMeasurements->isChecked());
        registry.WriteInteger("CDFileType", CB_CDFileType->currentIndex());
        registry.WriteInteger("UDFileType", CB_UDFileType->currentIndex());
        registry.WriteBool("FileTypeUD", CHB_FileTypeUD->isChecked());
        registry.WriteBool("FileTypeCD", CHB_FileTypeCD->isChecked());
        registry.WriteBool("CorrelationType", RB_Pearson->isChecked());
        registry.WriteFloat("CritcalLevel", FE_CritLevel->Value());
        registry.WriteInteger("FontColor", ToStoredColor(ScreenFontColor()));
        registry.WriteInteger("BkColor", ToStoredColor(ScreenBkColor()));
        // Last, after everything the load needs: the output folder the user chose is there
        // again at the next start.
        registry.WriteString("Outfile", StoredText(E_Outfile));
        registry.FlushWrites();
    } catch (const std::exception& failure) {
        // The stored settings stay as they were and the window closes all the same; the
        // status line says so unless the load already did.
        if (!SaveProblemTold_) {
            SaveProblemTold_ = true;
            const std::string problem = RegistryStoreWriteProblem();
            SBar->setText(
                FromStored(UnsavedSettingsText(problem.empty() ? failure.what() : problem)));
        }
    } catch (...) {
        // Nothing else is thrown here; whatever it were, the window still closes.
    }
    registry.CloseKey();
}
