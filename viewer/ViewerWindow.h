// The crossdating view: a report in a window of its own beside the graphs
// drawn from its results file. Each window is a separate, resizable top-level
// window; several may be open at once. UI thread only.
#pragma once

#include "GraphModels.h"
#include "Results.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QFileSystemWatcher;
class QMenu;
class QProgressBar;
class QComboBox;
class QLabel;
class QListWidget;
class QTabWidget;
class QCheckBox;

namespace viewer {

class LibraryMatchDialog;
class EditPanel;
class PositionsView;
class ReportView;
class SegmentsView;
class SeriesView;
class TimeSpansView;
class FellingView;
class GraphView;
struct LoadControl;
struct RunRead;

class ViewerWindow final : public QMainWindow {
    Q_OBJECT
public:
    // Opens a new window on the report at `path` and shows it at once; the
    // report loads behind it (startLoad). With an `owner` (the main window)
    // the viewer closes when the owner closes.
    static ViewerWindow* openReport(const QString& path, QWidget* owner = nullptr);

    explicit ViewerWindow(QWidget* owner = nullptr);
    ~ViewerWindow() override;

    // Reads the report and its results file. The report's text shows whenever
    // it can be read; a results file that is missing or cannot be read leaves
    // the graphs empty and says why above them. False when the report itself
    // cannot be read.
    // Waits for the whole load; startLoad is the same without the wait.
    bool load(const QString& reportPath);
    // Reads the report and its results on a worker thread, the text shown
    // as it arrives and the progress in the status bar; loadFinished comes
    // when all is shown. A close, or another load, cancels it: nothing of it
    // is shown after that.
    void startLoad(const QString& reportPath);
    bool loading() const { return loading_; }
    // Whether a worker is still reading for any window (a cancelled one ends
    // at its next piece).
    static bool loadsRunning();

    QString reportPath() const { return reportPath_; }
    bool hasResults() const { return results_.has_value(); }
    const Results* results() const { return results_ ? &*results_ : nullptr; }
    // What the bar above the tabs says (empty when all is well).
    QString notice() const;

    // The tabs, in their order. The widgets have object names for findChild:
    // "tabs", "notice", "report", "segments", "seriesChoice", "wholeSeries", "seriesDisplay",
    // "series", "edits" (the EditPanel beside it), "undatedChoice",
    // "candidates", "accept", "positions", "undatedSeries", "spans".
    enum Tab { ReportTab, SegmentsTab, SeriesTab, UndatedTab, SpansTab, FellingTab };
    // The graph of the current tab; null on the report.
    GraphView* currentGraph() const;

    // Shows a series (index into Results::series) over its master, around one
    // of its segments when given.
    void showSeries(int series, std::optional<int> segment = {});
    // Shows undated series `undated` (index into Results::undated) at the
    // report's candidate `candidate` (or at its stated years with none).
    void showUndated(int undated, std::optional<int> candidate = {});
    // Segments scrolls to the row of a series chosen on another tab, when it
    // has one (dated), by the time it is looked at again.
    void followInSegments(int series);

    // Asks for a library folder and dates the undated series shown on the
    // undated tab against it, in a dialog of its own (the latest one here).
    void dateAgainstLibrary();
    LibraryMatchDialog* libraryMatch() const;

    // The file actions without their dialogs; each returns empty or why it failed.
    // The report is saved with its results file beside it, named by quendal's
    // rule and naming the copy, so the copy opens with its graphs. A results
    // file already at that name is replaced only when `replaceResults` says
    // so; otherwise nothing is written and the message says why.
    QString saveReportAs(const QString& path, bool replaceResults = false) const;
    // Where saveReportAs(path) puts the results file; empty when it writes none.
    QString resultsCopyPath(const QString& path) const;
    QString exportReportPdf(const QString& path) const;
    QString exportCurrentGraph(const QString& path) const;

    // Windows open now (for the tests and for closing them all).
    static QList<ViewerWindow*> openWindows();

    // The reports opened last, the latest first (kept in the settings).
    static QStringList recentReports();
    // True when the report file changed on disk since it was read: a bar
    // offers to read it again.
    bool reportChanged() const;
    void reload();

signals:
    // A load (startLoad or load) is over and everything read is shown.
    void loadFinished(bool readable);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // With unsaved edits, asks first (save, discard or stay open).
    void closeEvent(QCloseEvent* event) override;

private:
    // Each makes its tab's widgets and their connections.
    void buildReportTab();
    void buildSegmentsTab();
    void buildSeriesTab();
    void buildUndatedTab();
    void buildSpansTab();
    void buildFellingTab();
    void keepShiftKeysOnTheSeries();
    // Selects the candidate at `shift` in the list, or none.
    void markCandidateShown(int shift);
    // The series the shift keys move on the tab shown; null on the others.
    SeriesView* seriesForKeys() const;
    void buildMenus();
    void showResults();
    void showPosition(int first);
    void openFiles(const QStringList& paths);
    void askOpen();
    void askSaveReport();
    void askExportPdf();
    void askExportGraph();
    void askPrint();
    void openInEditor();
    void cancelLoad();
    void beginLoad(const QString& reportPath);
    void applyRun(RunRead& run);
    void appendPending();
    void endLoad(bool readable);
    void watchReport();
    void checkReportOnDisk();
    void fillRecentMenu();
    void setNotice(const QString& text);
    void showRechecked(const Results& results);
    void seriesMenu(const QPoint& at);
    // Accepts the undated series shown at the position shown; empty or why not.
    QString acceptShown();

    QString reportPath_;
    // The load under way: its control, the text still to show, from where.
    std::shared_ptr<LoadControl> load_;
    bool loading_ = false;
    bool readable_ = false;
    QString pendingText_;
    qsizetype pendingAt_ = 0;
    std::vector<OutlineEntry> pendingOutline_;
    QProgressBar* progress_ = nullptr;
    // The report as read (size and time), to tell a new run's file from it.
    qint64 loadedSize_ = -1;
    QDateTime loadedTime_;
    QFileSystemWatcher* watcher_ = nullptr;
    QWidget* changedBar_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    std::optional<Results> results_;
    QPointer<QWidget> owner_;

    QLabel* notice_;
    QTabWidget* tabs_;
    ReportView* report_;
    SegmentsView* segments_;
    SeriesView* series_;
    QComboBox* seriesChoice_;
    QCheckBox* wholeSeries_;
    QComboBox* undatedChoice_;
    QListWidget* candidates_;
    PositionsView* positions_;
    SeriesView* undatedSeries_;
    TimeSpansView* spans_;
    FellingView* felling_;
    QAction* dateAgainstLibrary_ = nullptr;
    QPointer<LibraryMatchDialog> libraryMatch_;
    EditPanel* edits_ = nullptr;
    QString movedDates_; // a series whose dates an edit moved, until re-checked
};

} // namespace viewer
