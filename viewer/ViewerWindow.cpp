#include "ViewerWindow.h"

#include "EditPanel.h"
#include "GraphExport.h"
#include "GraphViews.h"
#include "LibraryMatch.h"
#include "ReportView.h"
#include "ShiftModel.h"

#include <QApplication>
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
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QPrinter>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <new>

namespace viewer {

namespace {

QList<ViewerWindow*>& windows() {
    static QList<ViewerWindow*> list;
    return list;
}

QWidget* withBar(QWidget* parent, QWidget* bar, QWidget* body) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(body, 1);
    return page;
}

QLabel* hint(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: palette(dark);"));
    return label;
}

} // namespace

ViewerWindow* ViewerWindow::openReport(const QString& path, QWidget* owner) {
    auto* window = new ViewerWindow(owner);
    window->load(path);
    window->show();
    return window;
}

QList<ViewerWindow*> ViewerWindow::openWindows() {
    return windows();
}

ViewerWindow::ViewerWindow(QWidget* owner) : QMainWindow(nullptr), owner_(owner) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Crossdating view"));
    windows().push_back(this);
    if (owner) {
        // The main window ends the session: its viewers go with it.
        setAttribute(Qt::WA_QuitOnClose, false);
        owner->installEventFilter(this);
    }

    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->setStyleSheet(QStringLiteral("QLabel { background: #FFF4D6; color: #3A2A00; border: "
                                          "1px solid #C9A227; padding: 6px; }"));
    notice_->hide();

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    // In the order of Tab.
    buildReportTab();
    buildSegmentsTab();
    buildSeriesTab();
    buildUndatedTab();
    buildSpansTab();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(notice_);
    layout->addWidget(tabs_, 1);
    setCentralWidget(central);
    buildMenus();
    resize(1100, 760);
}

void ViewerWindow::buildReportTab() {
    report_ = new ReportView(tabs_);
    report_->setObjectName(QStringLiteral("report"));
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
    wholeSeries_->setChecked(true);
    auto* seriesRow = new QHBoxLayout(seriesBar);
    seriesRow->setContentsMargins(0, 0, 0, 0);
    seriesRow->addWidget(new QLabel(QStringLiteral("Series:"), seriesBar));
    seriesRow->addWidget(seriesChoice_);
    seriesRow->addWidget(wholeSeries_);
    seriesRow->addWidget(hint(QStringLiteral("Left/Right: shift one year, Page Up/Down: ten, "
                                             "Home: stated dates. Right click: edit a ring."),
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
    seriesSplit->setSizes({760, 340});
    tabs_->addTab(withBar(tabs_, seriesBar, seriesSplit), QStringLiteral("Series and master"));

    connect(seriesChoice_, &QComboBox::activated, this, [this](int index) {
        showSeries(seriesChoice_->itemData(index).toInt());
        series_->setFocus(Qt::OtherFocusReason); // the keys move the series at once
    });
    connect(wholeSeries_, &QCheckBox::toggled, series_, &SeriesView::setWholeSeries);
    connect(edits_, &EditPanel::rechecked, this, &ViewerWindow::showRechecked);
    connect(series_, &QWidget::customContextMenuRequested, this, &ViewerWindow::seriesMenu);
}

void ViewerWindow::buildUndatedTab() {
    auto* undatedPage = new QWidget(tabs_);
    undatedChoice_ = new QComboBox(undatedPage);
    undatedChoice_->setObjectName(QStringLiteral("undatedChoice"));
    undatedChoice_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    candidates_ = new QListWidget(undatedPage);
    candidates_->setObjectName(QStringLiteral("candidates"));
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

    connect(undatedChoice_, &QComboBox::activated, this, [this](int index) { showUndated(index); });
    connect(candidates_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            showUndated(undatedChoice_->currentIndex(), row);
    });
    connect(positions_, &PositionsView::positionChosen, this, &ViewerWindow::showPosition);
    connect(undatedSeries_, &SeriesView::shiftChanged, this, [this](int shift) {
        if (undatedSeries_->seriesIndex() >= 0 && results_)
            positions_->setChosen(
                results_->series[static_cast<size_t>(undatedSeries_->seriesIndex())].first + shift);
    });
}

void ViewerWindow::buildSpansTab() {
    spans_ = new TimeSpansView(tabs_);
    spans_->setObjectName(QStringLiteral("spans"));
    tabs_->addTab(spans_, QStringLiteral("Time spans"));
}

ViewerWindow::~ViewerWindow() {
    windows().removeAll(this);
}

void ViewerWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open..."), QKeySequence::Open, this, &ViewerWindow::askOpen);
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
    file->insertAction(file->actions().at(2), saveEdited);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("&Undo edit"), QKeySequence(Qt::CTRL | Qt::Key_Z), this,
                    [this] { statusBar()->showMessage(edits_->undo()); });
    edit->addAction(QStringLiteral("&Redo edit"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                    this, [this] { statusBar()->showMessage(edits_->redo()); });
    edit->addSeparator();
    edit->addAction(QStringLiteral("&Copy"), QKeySequence::Copy, report_->editor(),
                    &QPlainTextEdit::copy);
    edit->addAction(QStringLiteral("Select &all"), QKeySequence::SelectAll, this, [this] {
        tabs_->setCurrentIndex(ReportTab);
        report_->editor()->selectAll();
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

bool ViewerWindow::load(const QString& reportPath) {
    reportPath_ = QFileInfo(reportPath).absoluteFilePath();
    setWindowTitle(QStringLiteral("%1 - Crossdating view").arg(QFileInfo(reportPath).fileName()));
    results_.reset();
    QString problem;
    bool readable = false;
    // The workbench starts from the run shown (or none), then the views.
    const auto showRun = [this] {
        if (results_)
            edits_->setRun(resultsPathFor(reportPath_), *results_);
        else
            edits_->setRun({}, {});
        showResults();
    };
    // Whatever a hostile file does, it ends in a message: never an exception
    // that takes the main window down with the viewer.
    try {
        QString text;
        QFile file(reportPath_);
        if (const QString why = notAFile(reportPath_, QStringLiteral("report")); !why.isEmpty()) {
            problem = why;
        } else if (!file.open(QIODevice::ReadOnly)) {
            problem = QStringLiteral("The report %1 cannot be read: %2.")
                          .arg(QDir::toNativeSeparators(reportPath_), file.errorString());
        } else {
            const QByteArray bytes = file.read(kLargestFile + 1);
            if (file.error() != QFileDevice::NoError)
                problem = QStringLiteral("The report %1 cannot be read: %2.")
                              .arg(QDir::toNativeSeparators(reportPath_), file.errorString());
            else if (bytes.size() > kLargestFile)
                problem = notAFile(reportPath_, QStringLiteral("report"));
            else
                readable = true;
            if (readable)
                text = QString::fromLocal8Bit(bytes);
        }
        report_->setText(text);
        if (readable) {
            const QString resultsPath = resultsPathFor(reportPath_);
            LoadedResults loaded = loadResults(resultsPath);
            results_ = std::move(loaded.results);
            problem = loaded.error;
            if (results_) {
                if (const QString other = otherRun(*results_, text, resultsPath);
                    !other.isEmpty()) {
                    results_.reset();
                    problem = other;
                }
            }
            if (results_ && results_->series.empty())
                problem = QStringLiteral("The results file has no series to draw.");
        }
        setNotice(problem);
        showRun();
    } catch (const std::bad_alloc&) {
        results_.reset();
        report_->setText(QString());
        setNotice(QStringLiteral("The report %1 or its results are too large to show: memory "
                                 "ran out.")
                      .arg(QDir::toNativeSeparators(reportPath_)));
        showRun();
        readable = false;
    } catch (const std::exception& e) {
        results_.reset();
        setNotice(
            QStringLiteral("The report %1 or its results cannot be shown: %2.")
                .arg(QDir::toNativeSeparators(reportPath_), QString::fromLocal8Bit(e.what())));
        showRun();
    }
    tabs_->setCurrentIndex(ReportTab);
    return readable;
}

QString ViewerWindow::notice() const {
    return notice_->isVisible() || !notice_->isHidden() ? notice_->text() : QString();
}

void ViewerWindow::setNotice(const QString& text) {
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}

void ViewerWindow::showResults() {
    const Results* r = results();
    for (int tab = SegmentsTab; tab <= SpansTab; ++tab)
        tabs_->setTabEnabled(tab, r != nullptr);
    segments_->setResults(r);
    spans_->setResults(r);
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
    for (size_t i = 0; i < r->series.size(); ++i)
        seriesChoice_->addItem(r->series[i].dated ? r->series[i].id
                                                  : r->series[i].id + QStringLiteral(" (undated)"),
                               static_cast<int>(i));
    for (const Undated& u : r->undated)
        undatedChoice_->addItem(u.id);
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
    if (!results_ || series < 0 || series >= static_cast<int>(results_->series.size()))
        return;
    seriesChoice_->setCurrentIndex(seriesChoice_->findData(series));
    series_->setSeries(results(), series, segment);
    const SeriesEntry& shown = results_->series[static_cast<size_t>(series)];
    edits_->setSeries(shown.dated ? shown.id : QString());
    series_->setEditMarks(edits_->marksOf(shown.id));
    wholeSeries_->setChecked(!segment.has_value());
    if (segment) {
        tabs_->setCurrentIndex(SeriesTab);
        series_->setFocus(Qt::OtherFocusReason);
    }
}

void ViewerWindow::showUndated(int undated, std::optional<int> candidate) {
    if (!results_ || undated < 0 || undated >= static_cast<int>(results_->undated.size()))
        return;
    const Undated& u = results_->undated[static_cast<size_t>(undated)];
    const SeriesEntry* s = results_->find(u.id, false);
    if (s == nullptr)
        return;
    const int index = static_cast<int>(s - results_->series.data());
    if (undatedChoice_->currentIndex() != undated ||
        candidates_->count() != static_cast<int>(u.candidates.size())) {
        undatedChoice_->setCurrentIndex(undated);
        const QSignalBlocker block(candidates_);
        candidates_->clear();
        candidates_->addItems(candidateLines(u));
        positions_->setPlot(positionPlot(*results_, u, *s));
    }
    int shift = 0;
    if (candidate && *candidate >= 0 && *candidate < static_cast<int>(u.candidates.size())) {
        shift = u.candidates[static_cast<size_t>(*candidate)].shift;
        const QSignalBlocker block(candidates_);
        candidates_->setCurrentRow(*candidate);
    }
    undatedSeries_->setSeries(results(), index, std::nullopt, shift);
    positions_->setChosen(s->first + undatedSeries_->shift());
}

LibraryMatchDialog* ViewerWindow::libraryMatch() const {
    return libraryMatch_;
}

void ViewerWindow::dateAgainstLibrary() {
    const int series = undatedSeries_->seriesIndex();
    if (!results_ || series < 0)
        return;
    const QString folder =
        LibraryMatchDialog::chooseFolder(this, libraryMatch_ ? libraryMatch_->folder() : QString());
    if (folder.isEmpty())
        return;
    auto* dialog = new LibraryMatchDialog(*results_, series, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    libraryMatch_ = dialog;
    dialog->show();
    dialog->start(folder);
}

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
        return undatedSeries_->hasFocus() ? static_cast<GraphView*>(undatedSeries_) : positions_;
    case SpansTab:
        return spans_;
    default:
        return nullptr;
    }
}

QString ViewerWindow::saveReportAs(const QString& path) const {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, out.errorString());
    // The file as quendal wrote it, byte for byte, when it is still there.
    QFile in(reportPath_);
    QByteArray bytes;
    if (in.open(QIODevice::ReadOnly))
        bytes = in.readAll();
    else
        bytes = report_->text().toLocal8Bit();
    if (out.write(bytes) != bytes.size() || !out.commit())
        return QStringLiteral("%1: %2").arg(path, out.errorString());
    return {};
}

QString ViewerWindow::exportReportPdf(const QString& path) const {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setDocName(QFileInfo(reportPath_).fileName());
    report_->print(&printer);
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return QStringLiteral("%1: the PDF could not be written").arg(path);
    return {};
}

QString ViewerWindow::exportCurrentGraph(const QString& path) const {
    const GraphView* graph = currentGraph();
    if (graph == nullptr)
        return QStringLiteral("Choose a graph's tab to export it");
    return graph->exportTo(path);
}

void ViewerWindow::openFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        if (reportPath_.isEmpty())
            load(path);
        else
            openReport(path, owner_);
    }
}

void ViewerWindow::askOpen() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open a report"), QFileInfo(reportPath_).path(),
        QStringLiteral("Reports (*.out *.txt);;All files (*)"));
    if (!path.isEmpty())
        openFiles({path});
}

void ViewerWindow::askSaveReport() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the report as"), reportPath_);
    if (path.isEmpty())
        return;
    const QString error = saveReportAs(path);
    statusBar()->showMessage(error.isEmpty() ? QStringLiteral("Saved %1").arg(path) : error);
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
    if (!graphFormatFor(path)) // the filter chosen names the format
        path += selected.contains(QLatin1String("svg"))   ? QStringLiteral(".svg")
                : selected.contains(QLatin1String("pdf")) ? QStringLiteral(".pdf")
                                                          : QStringLiteral(".png");
    const QString error = graph->exportTo(path);
    statusBar()->showMessage(error.isEmpty() ? QStringLiteral("Wrote %1").arg(path) : error);
}

void ViewerWindow::askPrint() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(reportPath_).fileName());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        report_->print(&printer);
}

void ViewerWindow::openInEditor() {
    if (reportPath_.isEmpty())
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(reportPath_)))
        statusBar()->showMessage(
            QStringLiteral("The desktop has no program to open %1").arg(reportPath_));
}

void ViewerWindow::dragEnterEvent(QDragEnterEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void ViewerWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    openFiles(paths);
}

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
    segments_->setResults(this->results());
    spans_->setResults(this->results());
    if (shown >= 0 && shown < static_cast<int>(results_->series.size())) {
        series_->setSeries(this->results(), shown, std::nullopt, series_->shift());
        series_->setEditMarks(edits_->marksOf(results_->series[static_cast<size_t>(shown)].id));
    }
    if (undated >= 0) {
        candidates_->clear(); // the candidates and positions drawn again
        showUndated(undated, candidate >= 0 ? std::optional<int>(candidate) : std::nullopt);
    }
}

QString ViewerWindow::acceptShown() {
    const int index = undatedSeries_->seriesIndex();
    if (!results_ || index < 0)
        return QStringLiteral("Choose an undated series");
    const SeriesEntry& s = results_->series[static_cast<size_t>(index)];
    const QString why = edits_->accept(s.id, s.first + undatedSeries_->shift());
    statusBar()->showMessage(why);
    return why;
}

void ViewerWindow::seriesMenu(const QPoint& at) {
    const std::optional<int> year = series_->yearAt(at);
    if (!year || !edits_->ready() || edits_->busy() || series_->seriesIndex() < 0 ||
        !results_->series[static_cast<size_t>(series_->seriesIndex())].dated)
        return;
    const std::string id =
        results_->series[static_cast<size_t>(series_->seriesIndex())].id.toStdString();
    edits_->setYear(*year);
    QMenu menu(this);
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
        for (int row = 0; row < edits_->proposals()->count(); ++row)
            menu.addAction(QStringLiteral("Apply: ") + edits_->proposals()->item(row)->text(), this,
                           [this, row] { statusBar()->showMessage(edits_->applyProposal(row)); });
    }
    menu.exec(series_->mapToGlobal(at));
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
    if (!edits_->mayClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event) {
    // The owner hidden by a close (not minimised by the user's desktop).
    if (watched == owner_ && event->type() == QEvent::Hide && !event->spontaneous())
        close();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace viewer
