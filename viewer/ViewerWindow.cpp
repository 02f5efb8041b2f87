#include "ViewerWindow.h"

#include "EditPanel.h"
#include "GraphExport.h"
#include "FellingView.h"
#include "GraphViews.h"
#include "LibraryMatch.h"
#include "ReportLoad.h"
#include "ReportView.h"
#include "ShiftModel.h"

#include "outputs.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QPrinter>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QProgressBar>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace viewer {

namespace {

// Every open viewer: the constructor adds a window and the destructor removes it. It is a
// function-local static, so the list is built on first use whatever order statics are made in.
QList<ViewerWindow*>& windows() {
    static QList<ViewerWindow*> list;
    return list;
}

// A page with `bar` on top and `body` under it, 4-pixel margins all round; the body gets stretch
// 1, so all the extra height goes to it and the bar keeps its own size.
QWidget* withBar(QWidget* parent, QWidget* bar, QWidget* body) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(body, 1);
    return page;
}

// A label in the palette's dark colour, for the short usage notes over the graphs.
QLabel* hint(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: palette(dark);"));
    return label;
}

} // namespace

// The window is shown before the load starts, so its progress bar and first page appear while the
// worker reads. The window deletes itself when closed, so the returned pointer lasts only as long
// as it stays open.
ViewerWindow* ViewerWindow::openReport(const QString& path, QWidget* owner) {
    auto* window = new ViewerWindow(owner);
    window->show();
    window->startLoad(path);
    return window;
}

QList<ViewerWindow*> ViewerWindow::openWindows() {
    return windows();
}

// The parent is null, so each viewer is a top-level window of its own; `owner` is not its parent
// and is kept only for the close filter and for openFiles, which gives it to any further windows
// it opens.
ViewerWindow::ViewerWindow(QWidget* owner) : QMainWindow(nullptr), owner_(owner) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Crossdating view"));
    windows().push_back(this);
    if (owner) {
        // The main window ends the session: its viewers go with it.
        setAttribute(Qt::WA_QuitOnClose, false);
        // Lets eventFilter see the owner's Hide event, on which this window closes itself.
        owner->installEventFilter(this);
    }

    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A pale yellow box with a darker border, for the problem a run's read reports; setNotice
    // shows it only while its text is not empty.
    notice_->setStyleSheet(QStringLiteral("QLabel { background: #FFF4D6; color: #3A2A00; border: "
                                          "1px solid #C9A227; padding: 6px; }"));
    notice_->hide();

    // A new run wrote the report again: say so, and read it again on request
    // (not at once: the user may be in the middle of something).
    changedBar_ = new QWidget(this);
    changedBar_->setObjectName(QStringLiteral("changedBar"));
    changedBar_->setStyleSheet(QStringLiteral("background: #DDEEFF;"));
    auto* changedText = new QLabel(QStringLiteral("The report file has changed on disk since it "
                                                  "was read (a new run?)."),
                                   changedBar_);
    auto* reloadButton = new QPushButton(QStringLiteral("&Reload"), changedBar_);
    reloadButton->setObjectName(QStringLiteral("reload"));
    auto* changedRow = new QHBoxLayout(changedBar_);
    changedRow->setContentsMargins(6, 3, 6, 3);
    changedRow->addWidget(changedText, 1);
    changedRow->addWidget(reloadButton);
    changedBar_->hide();
    connect(reloadButton, &QPushButton::clicked, this, &ViewerWindow::reload);
    // The file and its folder are both watched, and any change to either ends in
    // checkReportOnDisk, which compares the file with the size and time recorded at load.
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &ViewerWindow::checkReportOnDisk);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
            &ViewerWindow::checkReportOnDisk);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("loadProgress"));
    // Percent of the whole load: reading fills 0 to 50, showing the text fills 50 to 100.
    progress_->setRange(0, 100);
    progress_->setMaximumWidth(220);
    progress_->hide();
    statusBar()->addPermanentWidget(progress_);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    // In the order of Tab.
    buildReportTab();
    buildSegmentsTab();
    buildSeriesTab();
    // The candidate list here takes its font from the report's editor, so this tab must be built
    // after the report's tab.
    buildUndatedTab();
    buildSpansTab();
    buildFellingTab();
    // Needs the tab bar and the whole-series check box, so it comes after every tab is built.
    keepShiftKeysOnTheSeries();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(notice_);
    layout->addWidget(changedBar_);
    layout->addWidget(tabs_, 1);
    setCentralWidget(central);
    // The menus take the library action made in buildUndatedTab, the report view and the edit
    // panel, so they are built last.
    buildMenus();
    resize(1100, 760);
}

void ViewerWindow::buildReportTab() {
    report_ = new ReportView(tabs_);
    report_->setObjectName(QStringLiteral("report"));
    // Always enabled: showResults turns on and off only the tabs from the segments' tab to the
    // felling tab.
    tabs_->addTab(report_, QStringLiteral("Report"));
}

void ViewerWindow::buildSegmentsTab() {
    segments_ = new SegmentsView(tabs_);
    segments_->setObjectName(QStringLiteral("segments"));
    tabs_->addTab(withBar(tabs_,
                          hint(QStringLiteral("Hover over a tile for its figures; click it to see "
                                              "the series over the master there. More series "
                                              "than fit: scroll, or click the strip of all of "
                                              "them (dark: a flagged segment)."),
                               tabs_),
                          segments_),
                  QStringLiteral("Segments"));
    // Passing the segment makes showSeries show only that part, uncheck "Whole series" and bring
    // the series tab to the front.
    connect(segments_, &SegmentsView::segmentChosen, this,
            [this](int series, int segment) { showSeries(series, segment); });
}

void ViewerWindow::buildSeriesTab() {
    auto* seriesBar = new QWidget(tabs_);
    seriesChoice_ = new QComboBox(seriesBar);
    seriesChoice_->setObjectName(QStringLiteral("seriesChoice"));
    seriesChoice_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    wholeSeries_ = new QCheckBox(QStringLiteral("Whole series"), seriesBar);
    wholeSeries_->setObjectName(QStringLiteral("wholeSeries"));
    // Checked at start so a series opens whole; showSeries sets it again each time from whether a
    // segment is given.
    wholeSeries_->setChecked(true);
    auto* seriesRow = new QHBoxLayout(seriesBar);
    seriesRow->setContentsMargins(0, 0, 0, 0);
    seriesRow->addWidget(new QLabel(QStringLiteral("Series:"), seriesBar));
    seriesRow->addWidget(seriesChoice_);
    seriesRow->addWidget(wholeSeries_);
    // What the series view shows: the indices, with the raw widths, or the skeleton plot.
    auto* display = new QComboBox(seriesBar);
    display->setObjectName(QStringLiteral("seriesDisplay"));
    // Each entry carries its SeriesView::Display as an int, which the activated handler casts
    // back.
    display->addItem(QStringLiteral("Indices"), int(SeriesView::Display::Indices));
    display->addItem(QStringLiteral("Indices and raw widths"), int(SeriesView::Display::Widths));
    display->addItem(QStringLiteral("Skeleton plot"), int(SeriesView::Display::Skeleton));
    seriesRow->addWidget(display);
    seriesRow->addWidget(hint(QStringLiteral("Left/Right: shift one year, Page Up/Down: ten, "
                                             "Home: stated dates. Wheel: zoom, drag: pan, "
                                             "0: all years. Right click: edit a ring."),
                              seriesBar),
                         1);
    series_ = new SeriesView(tabs_);
    series_->setObjectName(QStringLiteral("series"));
    series_->setContextMenuPolicy(Qt::CustomContextMenu);
    edits_ = new EditPanel(tabs_);
    edits_->setObjectName(QStringLiteral("edits"));
    auto* seriesSplit = new QSplitter(tabs_);
    seriesSplit->addWidget(series_);
    seriesSplit->addWidget(edits_);
    seriesSplit->setStretchFactor(0, 1);
    // Starting widths of the graph and the edit panel; the stretch factor gives the graph any
    // width gained later.
    seriesSplit->setSizes({760, 340});
    tabs_->addTab(withBar(tabs_, seriesBar, seriesSplit), QStringLiteral("Series and master"));

    // activated is emitted only for the user's choice, not for showSeries' setCurrentIndex, so
    // choosing from the list never loops back here. The segments' grid scrolls to the same series,
    // and the focus goes to the graph so the shift keys work at once.
    connect(seriesChoice_, &QComboBox::activated, this, [this](int index) {
        showSeries(seriesChoice_->itemData(index).toInt());
        followInSegments(seriesChoice_->itemData(index).toInt());
        series_->setFocus(Qt::OtherFocusReason); // the keys move the series at once
    });
    // showSeries sets this box, and a change of state reaches the view through toggled, so the
    // view's whole-or-part setting always follows the box.
    connect(wholeSeries_, &QCheckBox::toggled, series_, &SeriesView::setWholeSeries);
    connect(display, &QComboBox::activated, this, [this, display](int index) {
        series_->setDisplay(SeriesView::Display(display->itemData(index).toInt()));
        series_->setFocus(Qt::OtherFocusReason);
    });
    connect(edits_, &EditPanel::rechecked, this, &ViewerWindow::showRechecked);
    // The edit panel learns by how many years the series is shown off its dates, so what it does
    // can use that offset.
    connect(series_, &SeriesView::shiftChanged, edits_, &EditPanel::setViewShift);
    // Only remembered here; the next showRechecked takes it once and shows that series at its new
    // dates rather than at the old shift.
    connect(edits_, &EditPanel::datesMoved, this, [this](const QString& id) { movedDates_ = id; });
    connect(series_, &QWidget::customContextMenuRequested, this, &ViewerWindow::seriesMenu);
}

void ViewerWindow::buildUndatedTab() {
    auto* undatedPage = new QWidget(tabs_);
    undatedChoice_ = new QComboBox(undatedPage);
    undatedChoice_->setObjectName(QStringLiteral("undatedChoice"));
    undatedChoice_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    candidates_ = new QListWidget(undatedPage);
    candidates_->setObjectName(QStringLiteral("candidates"));
    // The report's own font, so the candidate lines read as they do in the report.
    candidates_->setFont(report_->editor()->font());
    positions_ = new PositionsView(undatedPage);
    positions_->setObjectName(QStringLiteral("positions"));
    undatedSeries_ = new SeriesView(undatedPage);
    undatedSeries_->setObjectName(QStringLiteral("undatedSeries"));
    auto* left = new QWidget(undatedPage);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(new QLabel(QStringLiteral("Undated series:"), left));
    leftColumn->addWidget(undatedChoice_);
    leftColumn->addWidget(new QLabel(QStringLiteral("The report's candidates:"), left));
    leftColumn->addWidget(candidates_, 1);
    // One action for the Tools menu and the button below; showResults enables it only when the run
    // has undated series.
    dateAgainstLibrary_ = new QAction(QStringLiteral("&Date against a library..."), this);
    connect(dateAgainstLibrary_, &QAction::triggered, this, &ViewerWindow::dateAgainstLibrary);
    auto* libraryButton = new QPushButton(QStringLiteral("Date against a library..."), left);
    connect(libraryButton, &QPushButton::clicked, dateAgainstLibrary_, &QAction::trigger);
    leftColumn->addWidget(libraryButton);
    auto* accept = new QPushButton(QStringLiteral("Accept at this position"), left);
    accept->setObjectName(QStringLiteral("accept"));
    accept->setToolTip(QStringLiteral("The series joins the dated set at the position shown "
                                      "(an edit: Ctrl+Z takes it back)"));
    leftColumn->addWidget(accept);
    // The message goes to the status bar inside acceptShown; the returned text is not needed here.
    connect(accept, &QPushButton::clicked, this, [this] { acceptShown(); });
    auto* graphs = new QSplitter(Qt::Vertical, undatedPage);
    graphs->addWidget(positions_);
    graphs->addWidget(undatedSeries_);
    auto* split = new QSplitter(undatedPage);
    split->addWidget(left);
    split->addWidget(graphs);
    split->setStretchFactor(1, 1);
    split->setSizes({330, 800});
    auto* undatedLayout = new QVBoxLayout(undatedPage);
    undatedLayout->setContentsMargins(4, 4, 4, 4);
    undatedLayout->addWidget(split);
    tabs_->addTab(undatedPage, QStringLiteral("Undated"));

    // No candidate is given, so the series is shown at shift 0 and the list keeps no chosen row.
    connect(undatedChoice_, &QComboBox::activated, this, [this](int index) { showUndated(index); });
    // A cleared list reports row -1, which is ignored; showUndated blocks this signal while it
    // fills or moves the list, so it does not call itself again.
    connect(candidates_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            showUndated(undatedChoice_->currentIndex(), row);
    });
    connect(positions_, &PositionsView::positionChosen, this, &ViewerWindow::showPosition);
    // Whatever moved the series (keys, a click, the list), the positions graph and the list
    // follow. Example: a series first dated 1200 shown at shift 35 marks position 1235.
    connect(undatedSeries_, &SeriesView::shiftChanged, this, [this](int shift) {
        if (undatedSeries_->seriesIndex() >= 0 && results_)
            positions_->setChosen(
                results_->series[static_cast<size_t>(undatedSeries_->seriesIndex())].first + shift);
        markCandidateShown(shift);
    });
}

void ViewerWindow::buildFellingTab() {
    felling_ = new FellingView(tabs_);
    felling_->setObjectName(QStringLiteral("felling"));
    tabs_->addTab(felling_, QStringLiteral("Felling dates"));
}

void ViewerWindow::buildSpansTab() {
    spans_ = new TimeSpansView(tabs_);
    spans_->setObjectName(QStringLiteral("spans"));
    tabs_->addTab(spans_, QStringLiteral("Time spans"));
    // A click on a row shows that series where it is looked at: a dated one
    // over its master, an undated one at its positions.
    connect(spans_, &TimeSpansView::seriesChosen, this, [this](int series) {
        // A row of a series not in this run does nothing.
        if (!results_ || series < 0 || series >= static_cast<int>(results_->series.size()))
            return;
        const SeriesEntry& s = results_->series[static_cast<size_t>(series)];
        if (s.dated) {
            showSeries(series);
            followInSegments(series);
            tabs_->setCurrentIndex(SeriesTab);
            return;
        }
        // An undated series is found by its id among the run's undated entries; with no entry of
        // that id the click does nothing.
        for (size_t k = 0; k < results_->undated.size(); ++k)
            if (results_->undated[k].id == s.id) {
                // Its first candidate is shown when it has any, otherwise the series at shift 0.
                showUndated(static_cast<int>(k), results_->undated[k].candidates.empty()
                                                     ? std::nullopt
                                                     : std::optional<int>(0));
                tabs_->setCurrentIndex(UndatedTab);
                return;
            }
    });
}

ViewerWindow::~ViewerWindow() {
    // Drops the load still running, so nothing more the worker posts is applied to this window.
    cancelLoad();
    windows().removeAll(this);
#ifdef __GLIBC__
    // What the closed report took goes back to the system, not only to the
    // allocator: the main window lives on after its viewers.
    if (qApp != nullptr)
        QTimer::singleShot(0, qApp, [] { malloc_trim(0); });
#endif
}

void ViewerWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open..."), QKeySequence::Open, this, &ViewerWindow::askOpen);
    recentMenu_ = file->addMenu(QStringLiteral("Open &recent"));
    recentMenu_->setObjectName(QStringLiteral("recent"));
    connect(recentMenu_, &QMenu::aboutToShow, this, &ViewerWindow::fillRecentMenu);
    file->addAction(QStringLiteral("Open in &text editor"), this, &ViewerWindow::openInEditor);
    file->addSeparator();
    file->addAction(QStringLiteral("&Save report as..."), QKeySequence::SaveAs, this,
                    &ViewerWindow::askSaveReport);
    file->addAction(QStringLiteral("Export report as &PDF..."), this, &ViewerWindow::askExportPdf);
    file->addAction(QStringLiteral("&Print report..."), QKeySequence::Print, this,
                    &ViewerWindow::askPrint);
    file->addAction(QStringLiteral("&Export graph (PNG, SVG, PDF)..."),
                    QKeySequence(Qt::CTRL | Qt::Key_E), this, &ViewerWindow::askExportGraph);
    file->addSeparator();
    file->addAction(QStringLiteral("&Close"), QKeySequence::Close, this, &QWidget::close);

    auto* saveEdited = new QAction(QStringLiteral("Save &corrected series as..."), file);
    connect(saveEdited, &QAction::triggered, this, [this] { edits_->askSave(); });
    // At this point the third entry is "Open in text editor", so the item lands just after "Open
    // recent"; adding entries above it moves where it goes.
    file->insertAction(file->actions().at(2), saveEdited);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("&Undo edit"), QKeySequence(Qt::CTRL | Qt::Key_Z), this,
                    [this] { statusBar()->showMessage(edits_->undo()); });
    edit->addAction(QStringLiteral("&Redo edit"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                    this, [this] { statusBar()->showMessage(edits_->redo()); });
    edit->addSeparator();
    // Always copies from the report view, whichever tab is in front.
    edit->addAction(QStringLiteral("&Copy"), QKeySequence::Copy, report_, &ReportView::copy);
    // Selecting, and each of the find actions below, first brings the report's tab to the front so
    // the result can be seen.
    edit->addAction(QStringLiteral("Select &all"), QKeySequence::SelectAll, this, [this] {
        tabs_->setCurrentIndex(ReportTab);
        report_->selectAll();
    });
    edit->addSeparator();
    edit->addAction(QStringLiteral("&Find..."), QKeySequence::Find, this, [this] {
        tabs_->setCurrentIndex(ReportTab);
        report_->showFind();
    });
    edit->addAction(QStringLiteral("Find &next"), QKeySequence::FindNext, this, [this] {
        tabs_->setCurrentIndex(ReportTab);
        report_->findNext(false);
    });
    // The same search as "Find next", passing true for the other direction.
    edit->addAction(QStringLiteral("Find &previous"), QKeySequence::FindPrevious, this, [this] {
        tabs_->setCurrentIndex(ReportTab);
        report_->findNext(true);
    });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addAction(dateAgainstLibrary_);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("Zoom &in"), QKeySequence::ZoomIn, this,
                    [this] { report_->zoom(1); });
    view->addAction(QStringLiteral("Zoom &out"), QKeySequence::ZoomOut, this,
                    [this] { report_->zoom(-1); });
    view->addAction(QStringLiteral("&Normal size"), QKeySequence(Qt::CTRL | Qt::Key_0), this,
                    [this] { report_->zoom(0); });
}

namespace {

// The loads' worker threads: their own, so that a load never waits behind
// other work, and waited for when the program ends.
Q_GLOBAL_STATIC(QThreadPool, loaders)

// The text shown per turn of the event loop while a report arrives: small
// enough that the window keeps answering between turns.
constexpr qsizetype kShowPiece = 512 * 1024;

// Up to the last line end within `size` characters from `from` (a line is
// never split between two pieces), or `size` when there is none.
qsizetype pieceEnd(const QString& text, qsizetype from, qsizetype size) {
    // The rest fits in one piece: everything up to the end of the text.
    if (text.size() - from <= size)
        return text.size();
    // Searches back from the piece's last character. Example: from 0, size 4, a newline at index 2
    // gives end 3; with no newline at or after `from` the piece is cut at from + size.
    const qsizetype newline = text.lastIndexOf(QLatin1Char('\n'), from + size - 1);
    // A newline found before `from` belongs to an earlier piece and does not count, so the cut
    // falls at the full size.
    return newline >= from ? newline + 1 : from + size;
}

// The QSettings key for the list of recent reports, newest first.
const char* const kRecentKey = "viewer/recentReports";
constexpr int kRecentCount = 10;

// Moves `path` to the front with no duplicate and keeps at most kRecentCount. Example: ten entries
// with the path fifth: removed, put first, still ten; a new path pushes the oldest out.
void rememberRecent(const QString& path) {
    QSettings settings;
    QStringList recent = settings.value(QLatin1String(kRecentKey)).toStringList();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentCount)
        recent.removeLast();
    settings.setValue(QLatin1String(kRecentKey), recent);
}

} // namespace

// True while any window's load is running, since every window shares the one pool.
bool ViewerWindow::loadsRunning() {
    return loaders()->activeThreadCount() > 0;
}

QStringList ViewerWindow::recentReports() {
    return QSettings().value(QLatin1String(kRecentKey)).toStringList();
}

// Callable at any time, more than once: it cancels the worker, forgets the shared control (so
// posts already queued fail the `control == load_` check) and drops the text and outline not yet
// shown.
void ViewerWindow::cancelLoad() {
    if (load_)
        load_->cancel();
    load_.reset();
    pendingText_ = QString();
    pendingOutline_.clear();
    loading_ = false;
    if (progress_ != nullptr)
        progress_->hide();
}

// Common to both kinds of load. The path is kept absolute, which watchReport, resultsPathFor and
// the recent list all use.
void ViewerWindow::beginLoad(const QString& reportPath) {
    cancelLoad();
    reportPath_ = QFileInfo(reportPath).absoluteFilePath();
    setWindowTitle(QStringLiteral("%1 - Crossdating view").arg(QFileInfo(reportPath).fileName()));
    results_.reset();
    readable_ = false;
    pendingAt_ = 0;
    changedBar_->hide();
    // The file as it is now: a later change is a new run's.
    const QFileInfo info(reportPath_);
    // -1 size and a null time stand for a missing file; checkReportOnDisk compares against these.
    loadedSize_ = info.exists() ? info.size() : -1;
    loadedTime_ = info.exists() ? info.lastModified() : QDateTime();
    watchReport();
}

// The workbench starts from the run shown (or none), then the views; the
// report's tab in front.
void ViewerWindow::applyRun(RunRead& run) {
    // The results are moved out of `run`, which holds none afterwards; the edit panel gets the
    // results file beside the report, or nothing when the run has no results.
    readable_ = run.readable;
    results_ = std::move(run.results);
    if (results_)
        edits_->setRun(resultsPathFor(reportPath_), *results_);
    else
        edits_->setRun({}, {});
    showResults();
    setNotice(run.problem);
    tabs_->setCurrentIndex(ReportTab);
    // Only a report that could be read goes into the recent list.
    if (run.readable) {
        rememberRecent(reportPath_);
    }
}

// Reads and shows everything on the calling thread; the flag stays false, so readRun is never told
// to stop.
bool ViewerWindow::load(const QString& reportPath) {
    beginLoad(reportPath);
    const std::atomic<bool> never{false};
    // The whole text is set at once here, so nothing is pending and endLoad can follow at once.
    RunRead run = readRun(reportPath_, never);
    report_->setText(run.text);
    applyRun(run);
    endLoad(readable_);
    return readable_;
}

void ViewerWindow::startLoad(const QString& reportPath) {
    beginLoad(reportPath);
    report_->clear();
    // An empty run clears the views and disables their tabs until the worker's run arrives.
    RunRead none; // the graphs of the last report go
    applyRun(none);
    loading_ = true;
    progress_->setValue(0);
    progress_->show();
    statusBar()->showMessage(QStringLiteral("Reading the report..."));

    // Shared by the worker and the window. load_ names the current load; a later load or
    // cancelLoad replaces or resets it, and an older worker's posts then go nowhere.
    auto control = std::make_shared<LoadControl>();
    load_ = control;
    // Runs `show` on the window's thread, unless the load is cancelled first.
    const auto post = [this, control](std::function<void()> show) {
        // Checked under the mutex so a post is not queued after the cancel has been seen; the
        // queued call checks again because the load may be cancelled or replaced before it runs.
        const QMutexLocker lock(&control->mutex);
        if (control->cancelled)
            return;
        QMetaObject::invokeMethod(
            this,
            [this, control, show = std::move(show)] {
                if (!control->cancelled && control == load_)
                    show();
            },
            Qt::QueuedConnection);
    };
    const QString path = reportPath_;
    // In milliseconds: an idle worker thread ends two seconds after its last load.
    loaders()->setExpiryTimeout(2000); // no idle thread left long after the last load
    // Captured by the worker's callbacks but used only inside `post`, whose calls run on the
    // window's thread.
    ViewerWindow* const self = this;   // used on the window's thread only, through post
    loaders()->start([post, control, path, self] {
        int lastPercent = -1;
        LoadSink sink;
        sink.progress = [&lastPercent, post, self](qint64 done, qint64 total) {
            // Whole percent; a total of 0 counts as done. Example: 30 MB read of 120 gives 25,
            // shown as 12 on the bar.
            const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
            // Only a change of percent is posted, so at most 101 updates reach the window however
            // many the reader reports.
            if (percent == lastPercent)
                return;
            lastPercent = percent;
            post([self, done, total, percent] {
                // Reading is the first half of the bar, showing the text the second.
                self->progress_->setValue(percent / 2);
                self->statusBar()->showMessage(QStringLiteral("Reading the report: %1 of %2 MB")
                                                   .arg(done / (1024 * 1024))
                                                   .arg(total / (1024 * 1024)));
            });
        };
        // The first part of the text, shown before the whole is read. The full text is later shown
        // from pendingAt_, so this part is taken to be its start.
        sink.firstPage = [post, self](const QString& start) {
            post([self, start] {
                // Searching within all but its last character keeps back its last, maybe
                // unfinished, line. Example: "ab\ncd" gives end 3, so "ab\n" is shown and the rest
                // waits.
                const qsizetype end = start.isEmpty() ? 0 : pieceEnd(start, 0, start.size() - 1);
                self->report_->appendText(QStringView(start).left(end));
                self->pendingAt_ = end;
            });
        };
        // Blocks the worker until the report is read or cancelled; the shared pointer lets the
        // queued call move the text and outline out.
        auto run = std::make_shared<RunRead>(readRun(path, control->cancelled, sink));
        post([self, run] {
            self->applyRun(*run);
            self->pendingText_ = std::move(run->text);
            self->pendingOutline_ = std::move(run->outline);
            // A report that could not be read shows no text: what the first page put there goes,
            // and with nothing pending appendPending ends the load at once.
            if (!self->readable_) {
                self->report_->clear();
                self->pendingText_ = QString();
            }
            self->appendPending();
        });
    });
}

void ViewerWindow::appendPending() {
    // loading_ is false once the load is cancelled or ended, so a late timer shows nothing.
    if (!loading_)
        return;
    if (pendingAt_ < pendingText_.size()) {
        const qsizetype end = pieceEnd(pendingText_, pendingAt_, kShowPiece);
        // A piece of at most kShowPiece characters (524288) ending at a line end where there is
        // one.
        report_->appendText(QStringView(pendingText_).mid(pendingAt_, end - pendingAt_));
        pendingAt_ = end;
        // pendingAt_ is below the size here, so the size is never 0. Example: 524288 shown of
        // 2,000,000 gives 50 + 13 = 63.
        progress_->setValue(50 + static_cast<int>(pendingAt_ * 50 / pendingText_.size()));
        statusBar()->showMessage(
            QStringLiteral("Showing the report: %1%").arg(pendingAt_ * 100 / pendingText_.size()));
        // The rest on a later turn, after what the user does meanwhile.
        QTimer::singleShot(0, this, [this, control = load_] {
            if (control == load_)
                appendPending();
        });
        return;
    }
    // The outline is set only once the whole text is in the view.
    report_->setOutline(pendingOutline_);
    endLoad(readable_);
}

void ViewerWindow::endLoad(bool readable) {
    // Reached after the text is fully shown, or straight after a synchronous load.
    load_.reset();
    loading_ = false;
    pendingText_ = QString();
    pendingOutline_.clear();
    progress_->hide();
    statusBar()->clearMessage();
    emit loadFinished(readable);
}

QString ViewerWindow::notice() const {
    // !isHidden is true for a label not hidden on purpose even while the window itself is not
    // shown, so the text can be read before the window appears.
    return notice_->isVisible() || !notice_->isHidden() ? notice_->text() : QString();
}

void ViewerWindow::setNotice(const QString& text) {
    notice_->setText(text);
    // An empty text hides the box.
    notice_->setVisible(!text.isEmpty());
}

void ViewerWindow::showResults() {
    const Results* r = results();
    // The tabs from the segments' tab to the felling tab are taken to be consecutive in Tab; the
    // report's tab stays enabled whatever happens.
    for (int tab = SegmentsTab; tab <= FellingTab; ++tab)
        tabs_->setTabEnabled(tab, r != nullptr);
    segments_->setResults(r);
    spans_->setResults(r);
    felling_->setResults(r);
    seriesChoice_->clear();
    undatedChoice_->clear();
    candidates_->clear();
    if (r == nullptr) {
        dateAgainstLibrary_->setEnabled(false);
        series_->setSeries(nullptr, -1);
        undatedSeries_->setSeries(nullptr, -1);
        positions_->setPlot({});
        return;
    }
    // Each entry carries its series index, which showSeries finds with findData; undated ones are
    // marked by their label.
    for (size_t i = 0; i < r->series.size(); ++i)
        seriesChoice_->addItem(r->series[i].dated ? r->series[i].id
                                                  : r->series[i].id + QStringLiteral(" (undated)"),
                               static_cast<int>(i));
    for (const Undated& u : r->undated)
        undatedChoice_->addItem(u.id);
    // Overrides the loop above: the undated tab stays disabled for a run with no undated series.
    tabs_->setTabEnabled(UndatedTab, !r->undated.empty());
    dateAgainstLibrary_->setEnabled(!r->undated.empty());
    // The first series with a flagged segment is the one to look at first.
    int first = 0;
    for (size_t i = 0; i < r->series.size(); ++i)
        if (r->series[i].dated && r->series[i].flaggedCount() > 0) {
            first = static_cast<int>(i);
            break;
        }
    showSeries(first);
    if (!r->undated.empty())
        showUndated(0,
                    r->undated.front().candidates.empty() ? std::nullopt : std::optional<int>(0));
}

void ViewerWindow::showSeries(int series, std::optional<int> segment) {
    // An index outside the run is ignored.
    if (!results_ || series < 0 || series >= static_cast<int>(results_->series.size()))
        return;
    // setCurrentIndex emits no activated signal, so this does not come back into showSeries.
    seriesChoice_->setCurrentIndex(seriesChoice_->findData(series));
    series_->setSeries(results(), series, segment);
    const SeriesEntry& shown = results_->series[static_cast<size_t>(series)];
    // Only a dated series gets an edit panel of its own; an undated one sets an empty id.
    edits_->setSeries(shown.dated ? shown.id : QString());
    series_->setEditMarks(edits_->marksOf(shown.id));
    // Through toggled this also sets the view's whole-series setting.
    wholeSeries_->setChecked(!segment.has_value());
    // A segment is chosen from elsewhere, so the series tab comes to the front with the keys on
    // the graph.
    if (segment) {
        tabs_->setCurrentIndex(SeriesTab);
        series_->setFocus(Qt::OtherFocusReason);
    }
}

void ViewerWindow::showUndated(int undated, std::optional<int> candidate) {
    // An index outside the run, or an undated entry with no series of its id, does nothing.
    if (!results_ || undated < 0 || undated >= static_cast<int>(results_->undated.size()))
        return;
    const Undated& u = results_->undated[static_cast<size_t>(undated)];
    const SeriesEntry* s = results_->find(u.id, false);
    if (s == nullptr)
        return;
    // `find` gives a pointer into results_->series, so the difference is the series' index.
    const int index = static_cast<int>(s - results_->series.data());
    // The list and positions are rebuilt only for another undated series or another number of
    // candidates; showRechecked clears the list to force a rebuild.
    if (undatedChoice_->currentIndex() != undated ||
        candidates_->count() != static_cast<int>(u.candidates.size())) {
        undatedChoice_->setCurrentIndex(undated);
        // No currentRowChanged while the list is refilled, which would call showUndated again.
        const QSignalBlocker block(candidates_);
        candidates_->clear();
        candidates_->addItems(candidateLines(u));
        for (int k = 0; k < candidates_->count(); ++k)
            candidates_->item(k)->setToolTip(candidateTip(u.candidates[static_cast<size_t>(k)]));
        // The lines whole, up to half the window: a corrected p cut to "9."
        // would read as a number it is not.
        const int whole = candidates_->sizeHintForColumn(0) + 2 * candidates_->frameWidth() +
                          candidates_->verticalScrollBar()->sizeHint().width() + 4;
        candidates_->setMinimumWidth(std::min(whole, width() / 2));
        positions_->setPlot(positionPlot(*results_, u, *s));
    }
    // Without a valid candidate the series is shown at shift 0.
    int shift = 0;
    if (candidate && *candidate >= 0 && *candidate < static_cast<int>(u.candidates.size())) {
        shift = u.candidates[static_cast<size_t>(*candidate)].shift;
        const QSignalBlocker block(candidates_);
        candidates_->setCurrentRow(*candidate);
    }
    undatedSeries_->setSeries(results(), index, std::nullopt, shift);
    // Uses the shift the view ends up with, not the local one.
    positions_->setChosen(s->first + undatedSeries_->shift());
}

// rows lists the series index of each row of the segments' grid, so the row is the position of
// `series` in it.
void ViewerWindow::followInSegments(int series) {
    // Undated series have no row there: the place is kept.
    const std::vector<int>& rows = segments_->grid().rows;
    const auto it = std::find(rows.begin(), rows.end(), series);
    if (it != rows.end())
        segments_->revealRow(static_cast<int>(it - rows.begin()));
}

LibraryMatchDialog* ViewerWindow::libraryMatch() const {
    return libraryMatch_;
}

// Dates the undated series being shown; nothing happens with no results or no series shown.
void ViewerWindow::dateAgainstLibrary() {
    const int series = undatedSeries_->seriesIndex();
    if (!results_ || series < 0)
        return;
    const QString folder =
        LibraryMatchDialog::chooseFolder(this, libraryMatch_ ? libraryMatch_->folder() : QString());
    // An empty folder means the choice was cancelled.
    if (folder.isEmpty())
        return;
    auto* dialog = new LibraryMatchDialog(*results_, series, this);
    // The dialog deletes itself when closed; libraryMatch() returns the latest one made.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    libraryMatch_ = dialog;
    dialog->show();
    dialog->start(folder);
}

void ViewerWindow::markCandidateShown(int shift) {
    // The list's row is the candidate shown, wherever the position came from
    // (the list, a click on the graph, the keys); none between candidates.
    const int undated = undatedChoice_->currentIndex();
    if (!results_ || undated < 0 || undated >= static_cast<int>(results_->undated.size()))
        return;
    const std::vector<Candidate>& candidates =
        results_->undated[static_cast<size_t>(undated)].candidates;
    // The first candidate at that shift. Example: candidates at shifts 10 and 42 with shift 42
    // choose row 1; shift 20 chooses none.
    const auto it = std::find_if(candidates.begin(), candidates.end(),
                                 [shift](const Candidate& c) { return c.shift == shift; });
    const int row = it == candidates.end() ? -1 : static_cast<int>(it - candidates.begin());
    // Already the row shown: nothing to change.
    if (candidates_->currentRow() == row)
        return;
    // The change of row must not call showUndated, which would move the series again.
    const QSignalBlocker block(candidates_);
    // With no candidate at this shift the selection goes too, so no row looks chosen.
    if (row < 0)
        candidates_->clearSelection();
    candidates_->setCurrentRow(row);
}

// `first` is the year the series would start at. Example: a series first dated 1 and a click at
// 1234 is shown at shift 1233.
void ViewerWindow::showPosition(int first) {
    const int index = undatedSeries_->seriesIndex();
    if (!results_ || index < 0)
        return;
    undatedSeries_->setShift(first - results_->series[static_cast<size_t>(index)].first);
    undatedSeries_->setFocus(Qt::MouseFocusReason);
}

GraphView* ViewerWindow::currentGraph() const {
    switch (tabs_->currentIndex()) {
    case SegmentsTab:
        return segments_;
    case SeriesTab:
        return series_;
    case UndatedTab:
        // On the undated tab the series graph is exported when it has the focus, otherwise the
        // positions graph.
        return undatedSeries_->hasFocus() ? static_cast<GraphView*>(undatedSeries_) : positions_;
    case SpansTab:
        return spans_;
    default:
        return nullptr;
    }
}

// Empty when the report has no results, so nothing is copied beside the report.
QString ViewerWindow::resultsCopyPath(const QString& path) const {
    // Only results that belong to this report (refused ones stay behind).
    return results_ ? resultsPathFor(QFileInfo(path).absoluteFilePath()) : QString();
}

// Returns an empty string on success and otherwise the message to show.
QString ViewerWindow::saveReportAs(const QString& path, bool replaceResults) const {
    // While loading there are no results yet to copy with the report.
    if (loading_) // its results are not read yet
        return QStringLiteral("The report is still loading: save it when it is shown.");
    const QString target = QFileInfo(path).absoluteFilePath();
    const QString resultsTarget = resultsCopyPath(target);
    const QString resultsSource = resultsPathFor(reportPath_);
    // Both read before anything is written: the copy may land on either.
    QFile in(reportPath_);
    QByteArray bytes;
    // The file as quendal wrote it, byte for byte, when it is still there.
    if (in.open(QIODevice::ReadOnly))
        bytes = in.readAll();
    else
        bytes = report_->text().toLocal8Bit();
    QByteArray results;
    if (!resultsTarget.isEmpty()) {
        // Replacing another results file needs `replaceResults`; a target that is the results file
        // being copied is allowed, as the copy would bring back the same file.
        if (QFileInfo::exists(resultsTarget) && !replaceResults &&
            !quendal::sameFile(resultsTarget.toStdString(), resultsSource.toStdString()))
            return QStringLiteral("%1 is there already: the report's results file would replace "
                                  "it. Nothing was saved.")
                .arg(QDir::toNativeSeparators(resultsTarget));
        QFile source(resultsSource);
        if (!source.open(QIODevice::ReadOnly))
            return QStringLiteral("%1: %2. Nothing was saved.")
                .arg(QDir::toNativeSeparators(resultsSource), source.errorString());
        results = source.readAll();
        // The copy's results name the copy; a file naming no report is copied as it is.
        if (std::optional<QByteArray> renamed = withReportFile(results, target))
            results = std::move(*renamed);
    }
    // Both written in full before either is put in place.
    const std::string targetName = QFile::encodeName(target).toStdString();
    std::optional<quendal::PendingFile> reportOut, resultsOut;
    try {
        // Each PendingFile is written in full when made; commit puts it at its name. A WriteError
        // from either file or from the report's commit returns before the results file is put in
        // place.
        reportOut.emplace(targetName, std::string_view(bytes.constData(), size_t(bytes.size())));
        if (!resultsTarget.isEmpty())
            resultsOut.emplace(QFile::encodeName(resultsTarget).toStdString(),
                               std::string_view(results.constData(), size_t(results.size())));
        reportOut->commit();
    } catch (const quendal::WriteError& e) {
        return QStringLiteral("%1: %2. Nothing was saved.")
            .arg(QDir::toNativeSeparators(QString::fromLocal8Bit(e.path().c_str())),
                 QString::fromLocal8Bit(e.reason().c_str()));
    }
    // A report with no results file is saved with that one commit.
    if (!resultsOut)
        return {};
    try {
        // Tried only once the report is in place, so a failure here leaves the report saved and
        // says so.
        resultsOut->commit();
    } catch (const quendal::WriteError& e) {
        return QStringLiteral("The report was saved, but not its results file %1: %2")
            .arg(QDir::toNativeSeparators(resultsTarget),
                 QString::fromLocal8Bit(e.reason().c_str()));
    }
    return {};
}

QString ViewerWindow::exportReportPdf(const QString& path) const {
    // Only a part of the text is in the view, so the PDF would hold part of the report.
    if (loading_) // only a part of it is shown yet
        return QStringLiteral("The report is still loading: export it when it is shown.");
    // Laid out on the page a PDF printer gives, drawn in memory, then written
    // as every output is: whole or not at all.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString name = QFileInfo(reportPath_).fileName();
    // The PDF is made in memory so that a failed print writes no file.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    bool printed = false;
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        writer.setTitle(name);
        writer.setCreator(QStringLiteral("QuendalRemote"));
        printed = report_->print(&writer, printer.resolution(), 0, 0, name);
    }
    buffer.close();
    if (!printed || pdf.isEmpty())
        return QStringLiteral("%1: the PDF could not be written").arg(path);
    try {
        quendal::writeFileAtomically(QFile::encodeName(path).toStdString(),
                                     std::string_view(pdf.constData(), size_t(pdf.size())));
    } catch (const quendal::WriteError& e) {
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(e.reason().c_str()));
    }
    return {};
}

// The same tab rule as the menu: the report's tab and the felling tab have no graph to export.
QString ViewerWindow::exportCurrentGraph(const QString& path) const {
    const GraphView* graph = currentGraph();
    if (graph == nullptr)
        return QStringLiteral("Choose a graph's tab to export it");
    return graph->exportTo(path);
}

// The first path goes into this window if it has no report yet; startLoad sets reportPath_, so
// every later path opens in a new window with the same owner. Example: three files dropped on a
// new window: one here, two in new windows.
void ViewerWindow::openFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        if (reportPath_.isEmpty())
            startLoad(path);
        else
            openReport(path, owner_);
    }
}

void ViewerWindow::askOpen() {
    // The dialog starts in the folder of the report shown.
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open a report"), QFileInfo(reportPath_).path(),
        QStringLiteral("Reports (*.out *.txt);;All files (*)"));
    if (!path.isEmpty())
        openFiles({path});
}

void ViewerWindow::askSaveReport() {
    // The dialog starts at the report's own path.
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the report as"), reportPath_);
    if (path.isEmpty())
        return;
    // The dialog asked about the report; the results file beside it is asked here.
    const QString resultsTarget = resultsCopyPath(path);
    bool replaceResults = false;
    // Asking is needed only when another results file of that name is there; the source's own file
    // is not asked about.
    if (!resultsTarget.isEmpty() && QFileInfo::exists(resultsTarget) &&
        !quendal::sameFile(resultsTarget.toStdString(),
                           resultsPathFor(reportPath_).toStdString())) {
        if (QMessageBox::question(
                this, QStringLiteral("Replace the results file?"),
                QStringLiteral("The report's results file is saved beside the copy as %1, and a "
                               "file of that name is there already. Replace it?")
                    .arg(QDir::toNativeSeparators(resultsTarget))) != QMessageBox::Yes)
            return;
        replaceResults = true;
    }
    const QString error = saveReportAs(path, replaceResults);
    // The error, if any; otherwise the message says whether a results file went with the copy.
    statusBar()->showMessage(
        !error.isEmpty() ? error
        : resultsTarget.isEmpty()
            ? QStringLiteral("Saved %1 (it has no results file to go with it)").arg(path)
            : QStringLiteral("Saved %1 and its results file %2").arg(path, resultsTarget));
}

void ViewerWindow::askExportPdf() {
    const QFileInfo info(reportPath_);
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export the report as PDF"),
        info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf")),
        QStringLiteral("PDF document (*.pdf)"));
    if (path.isEmpty())
        return;
    const QString error = exportReportPdf(path);
    statusBar()->showMessage(error.isEmpty() ? QStringLiteral("Wrote %1").arg(path) : error);
}

void ViewerWindow::askExportGraph() {
    const GraphView* graph = currentGraph();
    if (graph == nullptr) {
        statusBar()->showMessage(QStringLiteral("Choose a graph's tab to export it"));
        return;
    }
    const QFileInfo info(reportPath_);
    QString selected;
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export the graph"),
        info.dir().filePath(
            info.completeBaseName() + QLatin1Char('-') +
            graph->graphTitle().toLower().replace(QLatin1Char(' '), QLatin1Char('-')) +
            QStringLiteral(".png")),
        graphFileFilter(), &selected);
    if (path.isEmpty())
        return;
    // A name with no known graph extension gets the extension of the filter chosen, PNG when
    // neither SVG nor PDF is named.
    if (!graphFormatFor(path)) // the filter chosen names the format
        path += selected.contains(QLatin1String("svg"))   ? QStringLiteral(".svg")
                : selected.contains(QLatin1String("pdf")) ? QStringLiteral(".pdf")
                                                          : QStringLiteral(".png");
    const QString error = graph->exportTo(path);
    statusBar()->showMessage(error.isEmpty() ? QStringLiteral("Wrote %1").arg(path) : error);
}

void ViewerWindow::askPrint() {
    // While loading only a part of the report is in the view.
    if (loading_) {
        statusBar()->showMessage(
            QStringLiteral("The report is still loading: print it when it is shown."));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(reportPath_).fileName());
    QPrintDialog dialog(&printer, this);
    // No message for a cancelled dialog, only for a print that failed.
    if (dialog.exec() == QDialog::Accepted && !report_->print(&printer))
        statusBar()->showMessage(QStringLiteral("The report could not be printed"));
}

void ViewerWindow::openInEditor() {
    if (reportPath_.isEmpty())
        return;
    // Opens the report with the desktop's default program for its file type.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(reportPath_)))
        statusBar()->showMessage(
            QStringLiteral("The desktop has no program to open %1").arg(reportPath_));
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Any local file among the URLs lets the drop happen.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void ViewerWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Only local files are opened; other URLs are skipped.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    openFiles(paths);
}

// The run as re-checked after an edit. A change in the number of series or undated series rebuilds
// the lists; otherwise the same views are redrawn in place.
void ViewerWindow::showRechecked(const Results& results) {
    if (!results_)
        return;
    // The same series and undated series as before, in the figures re-checked.
    const int shown = series_->seriesIndex();
    const int undated = undatedChoice_->currentIndex();
    const int candidate = candidates_->currentRow();
    if (results.series.size() != results_->series.size() ||
        results.undated.size() != results_->undated.size()) {
        // A series accepted (or taken back): the lists are made again.
        const QString id = shown >= 0 ? results_->series[static_cast<size_t>(shown)].id : QString();
        *results_ = results;
        showResults();
        for (size_t i = 0; i < results_->series.size(); ++i)
            if (results_->series[i].id == id && results_->series[i].dated)
                showSeries(static_cast<int>(i));
        return;
    }
    *results_ = results;
    // Taken and cleared in one step, so moved dates set the shift of this one re-check only.
    const QString moved = std::exchange(movedDates_, QString());
    segments_->setResults(this->results());
    spans_->setResults(this->results());
    felling_->setResults(this->results());
    if (shown >= 0 && shown < static_cast<int>(results_->series.size())) {
        // Its dates moved to where it was seen: shown at its new dates.
        const bool atDates = results_->series[static_cast<size_t>(shown)].id == moved;
        // A series whose dates moved is shown at shift 0, its new dates; any other keeps the shift
        // it was shown at.
        series_->setSeries(this->results(), shown, std::nullopt, atDates ? 0 : series_->shift());
        series_->setEditMarks(edits_->marksOf(results_->series[static_cast<size_t>(shown)].id));
    }
    if (undated >= 0) {
        // Clearing forces showUndated to rebuild the list and the positions graph from the new
        // figures.
        candidates_->clear(); // the candidates and positions drawn again
        showUndated(undated, candidate >= 0 ? std::optional<int>(candidate) : std::nullopt);
    }
}

QString ViewerWindow::acceptShown() {
    const int index = undatedSeries_->seriesIndex();
    if (!results_ || index < 0)
        return QStringLiteral("Choose an undated series");
    const SeriesEntry& s = results_->series[static_cast<size_t>(index)];
    // The series is accepted at the year it is shown to start: its first year plus the view's
    // shift.
    const QString why = edits_->accept(s.id, s.first + undatedSeries_->shift());
    statusBar()->showMessage(why);
    return why;
}

void ViewerWindow::seriesMenu(const QPoint& at) {
    const std::optional<int> year = series_->yearAt(at);
    // No menu off the rings, while the edit panel is not ready or busy, or for an undated series:
    // only dated series are edited here.
    if (!year || !edits_->ready() || edits_->busy() || series_->seriesIndex() < 0 ||
        !results_->series[static_cast<size_t>(series_->seriesIndex())].dated)
        return;
    const std::string id =
        results_->series[static_cast<size_t>(series_->seriesIndex())].id.toStdString();
    // The panel's year is set before the menu appears.
    edits_->setYear(*year);
    QMenu menu(this);
    // Each entry carries its own copy of the edit; the panel's answer goes to the status bar.
    auto add = [&](const QString& text, SeriesEdit e) {
        menu.addAction(text, this, [this, e] { statusBar()->showMessage(edits_->edit(e)); });
    };
    using K = SeriesEdit::Kind;
    add(QStringLiteral("Insert a ring at %1 (mean of its neighbours)").arg(*year),
        {K::Insert, id, *year});
    add(QStringLiteral("Insert an absent ring at %1").arg(*year),
        {K::Insert, id, *year, 0, SeriesEdit::Fill::Absent});
    add(QStringLiteral("Delete the ring of %1").arg(*year), {K::Delete, id, *year});
    add(QStringLiteral("Mark the ring of %1 absent").arg(*year), {K::Absent, id, *year});
    if (edits_->proposals()->count() > 0) {
        menu.addSeparator();
        // Each proposal is applied by its row at the time of the click.
        for (int row = 0; row < edits_->proposals()->count(); ++row)
            menu.addAction(QStringLiteral("Apply: ") + edits_->proposals()->item(row)->text(), this,
                           [this, row] { statusBar()->showMessage(edits_->applyProposal(row)); });
    }
    menu.exec(series_->mapToGlobal(at));
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
    // The edit panel may refuse, for example with edits not saved; then the window stays open.
    if (!edits_->mayClose()) {
        event->ignore();
        return;
    }
    cancelLoad(); // nothing more of it reaches a closed window
    QMainWindow::closeEvent(event);
}

void ViewerWindow::fillRecentMenu() {
    // Rebuilt each time the menu opens, so it shows what other windows remembered.
    recentMenu_->clear();
    const QStringList recent = recentReports();
    for (const QString& path : recent) {
        QAction* action = recentMenu_->addAction(QDir::toNativeSeparators(path), this,
                                                 [this, path] { openFiles({path}); });
        // A report no longer on disk is listed but cannot be chosen.
        action->setEnabled(QFileInfo(path).isFile());
    }
    if (recent.isEmpty())
        recentMenu_->addAction(QStringLiteral("(none yet)"))->setEnabled(false);
}

void ViewerWindow::watchReport() {
    // The last report's paths go first, so only this report and its folder are watched.
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
    // The folder too: a run replaces the file by renaming a new one over it,
    // which ends the watch on the old one.
    if (QFileInfo::exists(reportPath_))
        watcher_->addPath(reportPath_);
    const QString folder = QFileInfo(reportPath_).absolutePath();
    if (QFileInfo(folder).isDir())
        watcher_->addPath(folder);
}

bool ViewerWindow::reportChanged() const {
    // True while the bar about a changed file is shown.
    return !changedBar_->isHidden();
}

void ViewerWindow::checkReportOnDisk() {
    if (reportPath_.isEmpty())
        return;
    const QFileInfo info(reportPath_);
    // Watching starts again on the new file when a run has put one in place of the old.
    if (info.exists() && !watcher_->files().contains(reportPath_))
        watcher_->addPath(reportPath_); // the new file in place of the old
    const qint64 size = info.exists() ? info.size() : -1;
    const QDateTime time = info.exists() ? info.lastModified() : QDateTime();
    // Only a file in place that differs from the one read: a run half way
    // through replacing it is seen again when the new one is there.
    if (info.exists() && (size != loadedSize_ || time != loadedTime_))
        changedBar_->show();
}

// mayClose guards edits not saved before the report and its results are read again.
void ViewerWindow::reload() {
    if (reportPath_.isEmpty() || !edits_->mayClose())
        return;
    startLoad(reportPath_);
}

// The event filter does the work; this installs it and moves the focus on a change of tab.
void ViewerWindow::keepShiftKeysOnTheSeries() {
    // A tab bar or a check box with the focus would take Left/Right for
    // themselves; the tabs with a series promise them to the series.
    tabs_->tabBar()->installEventFilter(this);
    wholeSeries_->installEventFilter(this);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        // Only the series and undated tabs get the focus moved to their graph.
        if (SeriesView* view = seriesForKeys())
            view->setFocus(Qt::OtherFocusReason);
    });
}

SeriesView* ViewerWindow::seriesForKeys() const {
    switch (tabs_->currentIndex()) {
    case SeriesTab:
        return series_;
    case UndatedTab:
        return undatedSeries_;
    default:
        return nullptr;
    }
}

// Handles two things: shift keys pressed on the tab bar or the check box, and the owner's close.
bool ViewerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == tabs_->tabBar() || watched == wholeSeries_)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        SeriesView* view = seriesForKeys();
        const bool shiftKey = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                              key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown ||
                              key->key() == Qt::Key_Home;
        // Only unmodified keys (the keypad flag aside) are taken; others, such as Ctrl+Tab, reach
        // the tab bar as usual.
        if (view != nullptr && shiftKey &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            view->setFocus(Qt::OtherFocusReason);
            // The same event goes to the graph and is eaten, so the tab bar does not also change
            // tab.
            QCoreApplication::sendEvent(view, event);
            return true;
        }
    }
    // The owner hidden by a close (not minimised by the user's desktop).
    if (watched == owner_ && event->type() == QEvent::Hide && !event->spontaneous())
        close();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace viewer
