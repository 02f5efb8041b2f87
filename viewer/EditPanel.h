// The workbench beside the series graph: edits of the series shown (a ring
// inserted, deleted or marked absent, the series shifted, a proposal
// applied), the list of edits with undo and redo, the run re-checked after
// each edit off the window's thread, and the corrected set saved. UI thread.
#pragma once

#include "Results.h"
#include "SeriesEdits.h"
#include "SeriesSave.h"
#include "Workbench.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QThread;

namespace viewer {

class EditPanel final : public QWidget {
    Q_OBJECT
public:
    explicit EditPanel(QWidget* parent = nullptr);
    ~EditPanel() override;

    // The run behind a results file, read again; the panel stays disabled,
    // saying why, when it cannot be made again.
    void setRun(const QString& resultsPath, const Results& results);
    // The dated series shown (its proposals listed, its years offered); empty: none.
    void setSeries(const QString& id);
    void setYear(int year);
    // The shift the series view shows the series at (0: its dates): the
    // shift button then keeps that position.
    void setViewShift(int shift);
    int year() const;

    bool ready() const { return run_.has_value(); }
    bool busy() const { return thread_ != nullptr; }
    bool unsaved() const { return history_.unsaved(); }
    const EditHistory& history() const { return history_; }
    // The analysis the views show now (of the edited set once re-checked).
    const quendal::AnalysisResult* analysis() const { return analysis_.get(); }
    QString status() const;
    // The rings edited in series `id`, at the years they now have, with a
    // short mark each ("+1700": a ring inserted, "-1424": deleted, "0 1800": absent).
    std::vector<std::pair<int, QString>> marksOf(const QString& id) const;
    // The series' proposals, in the order applyProposal() takes them. The edit
    // list has the object name "editList".
    QListWidget* proposals() const { return proposals_; }

    // The actions, without their dialogs; each returns empty or why it failed.
    QString edit(const SeriesEdit& edit);
    QString applyProposal(int row); // of the list of the series' proposals
    QString undo();
    QString redo();
    QString saveAs(const QString& path);
    // The analysis options of this window: the run's at first; changed here
    // they re-check everything and are kept nowhere else.
    quendal::Options options() const;
    QString setOptions(const quendal::Options& options);
    // A dated series left out of the master (still checked against the rest)
    // or taken back in; re-checks everything.
    QString setInMaster(const QString& id, bool in);
    bool inMaster(const QString& id) const;
    // An undated series accepted with its first ring at `first`: it joins the
    // dated set at those dates (an edit, undone as the others).
    QString accept(const QString& id, int first);

    // Seams for the tests: the save dialog (the path chosen, empty: cancelled),
    // the question before a window with unsaved edits closes, and the one
    // after a save failed (true: save under another name).
    enum class Unsaved { Save, Discard, Cancel };
    std::function<QString(QWidget*, const QString& suggested)> askSavePath;
    std::function<Unsaved(QWidget*, const QString& text)> askUnsaved;
    std::function<bool(QWidget*, const QString& text)> askSaveElsewhere;

    // Asks what to do with unsaved edits; true when the window may close.
    bool mayClose();
    // Asks where to save, then saves; the outcome is in status(). A save that
    // another name may mend (the file read changed on disk, a full disk)
    // offers one.
    void askSave();

protected:
    // The run's analysis is first made when the panel is first seen.
    void showEvent(QShowEvent* event) override;

signals:
    // New results to show, re-checked after an edit.
    void rechecked(const viewer::Results& results);
    void changed(); // the edit list, the undo state or the status
    // The dates of series `id` moved as a whole (a shift made, undone or
    // redone): a view showing it shifted shows it at its dates again.
    void datesMoved(const QString& id);

private:
    // `initial`: the run as it was, for the proposals; the views are not redrawn.
    void startRecheck(bool afterEdit, bool initial = false);
    void finishRecheck(std::shared_ptr<Rechecked> done, bool afterEdit, bool initial);
    void refresh();
    void showShiftButton();
    void setStatus(const QString& text);
    void showOptions(const quendal::Options& options);
    quendal::Series const* currentSeries() const;
    QString suggestedSavePath() const;

    std::optional<quendal::RunSetup> run_;
    quendal::Options runOptions_; // as the run had them
    QString datedPath_;
    EditSource datedFile_; // the dated file as read: saved from, checked before saving over
    bool lastSaveChangedOnDisk_ = false;
    bool lastSaveMayGoElsewhere_ = false; // another name may succeed where it failed
    EditHistory history_;
    std::shared_ptr<quendal::AnalysisResult> analysis_;
    QString series_;
    QThread* thread_ = nullptr;
    bool initialPending_ = false; // the first analysis waits until the panel is seen
    QString status_;
    int viewShift_ = 0;

    QLabel* state_;
    QSpinBox* year_;
    QComboBox* fill_;
    QDoubleSpinBox* width_;
    QPushButton* insert_;
    QPushButton* delete_;
    QPushButton* absent_;
    QSpinBox* shift_;
    QPushButton* shiftButton_;
    QListWidget* proposals_;
    QPushButton* apply_;
    QListWidget* edits_;
    QPushButton* undo_;
    QPushButton* redo_;
    QPushButton* save_;
    QSpinBox* segment_;
    QSpinBox* lag_;
    QSpinBox* spline_;
    QCheckBox* ar_;
    QCheckBox* log_;
    QCheckBox* spearman_;
    QDoubleSpinBox* critical_;
    QPushButton* applyOptions_;
    QPushButton* runOptionsButton_;
    QCheckBox* outOfMaster_;
};

} // namespace viewer
