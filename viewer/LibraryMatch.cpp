/*
 * Dates one series against a folder of dated reference files, a library. libraryRequest packs the
 * series' stated start, raw widths and the run's preparation options. runLibraryMatch checks the
 * series, waits for a process-wide lock on the library cache, loads and matches, and turns every
 * failure into a message in a LibraryOutcome. LibraryMatchDialog runs that on a worker thread
 * through QtConcurrent and gets progress back as queued calls. When the run ends, finish fills a
 * table of best positions and a verdict, and a chosen row shows the series over that reference. A
 * shared atomic stop flag, made new at each start, lets cancel and the destructor end a run; the
 * destructor waits for it.
 */
#include "LibraryMatch.h"

#include "GraphViews.h"

#include "analysis.h"
#include "crossdate.h"
#include "felling.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <cmath>
#include <mutex>

namespace viewer {

namespace {

// A hook that replaces the folder dialog for every LibraryMatchDialog. It is empty until
// setFolderChooser sets it, and while it is empty chooseFolder falls back to QFileDialog.
LibraryMatchDialog::FolderChooser& folderChooser() {
    static LibraryMatchDialog::FolderChooser chooser;
    return chooser;
}

// The cache in a library folder has one writer at a time; a later request
// waits for the one before it (which stops soon when it was cancelled).
std::timed_mutex& loadLock() {
    // A timed mutex, so a waiting run can poll its progress callback between tries and give up
    // when cancelled instead of blocking until the earlier run ends.
    static std::timed_mutex lock;
    return lock;
}

// The QSettings key under which the last chosen library folder is remembered between sessions.
const char* const kFolderKey = "viewer/libraryFolder";

// The index of the last of the table's 14 columns, the one headed "Beside".
const int kBesideColumn = 13;
const QString kBesideTip =
    QStringLiteral("Years to a stronger position within 10 years, of the same reference or the "
                   "best of another year in another: such a position is judged by what it adds "
                   "to the stronger one (its p is that of the partial correlation, never below "
                   "that of r alone). -: judged alone.");

// The Beside cell's tip: which position this one was judged beside.
QString besideTip(const quendal::Library& lib, const quendal::LibraryMatch& x) {
    // A beside offset of zero means no stronger position was involved.
    if (x.beside == 0)
        return QStringLiteral("Judged alone: p is that of r over the effective pairs.");
    // A negative besideReference, or one equal to this match's own reference, reads as the same
    // reference. Otherwise the other reference's file is named, which assumes the index is valid
    // in lib.references.
    const QString where = x.besideReference >= 0 && x.besideReference != x.reference
                              ? QStringLiteral("in %1 ").arg(QString::fromStdString(
                                    lib.references[static_cast<size_t>(x.besideReference)].file))
                              : QStringLiteral("of the same reference ");
    // Subtracting the beside offset from this position's years gives the stronger position's
    // dating. For example, first 1500, last 1600 and beside 5 give "1495-1595".
    return QStringLiteral("Judged beside the stronger position %1that dates the series %2-%3: p "
                          "is that of what this position adds to it, never below the p of r "
                          "alone.")
        .arg(where)
        .arg(x.first - x.beside)
        .arg(x.last - x.beside);
}

// NaN shows "-", and exactly zero shows "<1e-300". Values below 0.001 are shown in scientific form
// with one decimal, so 0.00042 becomes "4.2e-04"; others get four decimals, so 0.0123 becomes
// "0.0123".
QString pText(double p) {
    if (std::isnan(p))
        return QStringLiteral("-");
    if (p == 0)
        return QStringLiteral("<1e-300");
    return p < 0.001 ? QString::number(p, 'e', 1) : QString::number(p, 'f', 4);
}

// NaN, the value for a statistic that could not be computed, is shown as "-" instead of "nan".
QString num(double v, int decimals) {
    return std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'f', decimals);
}

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// "file: why" (the reason may name the file already).
QString skippedText(const quendal::LibrarySkipped& k) {
    // When the reason already begins with the file name it is shown alone, which avoids text like
    // "a.rwl: a.rwl: ...".
    const QString file = fromStd(k.file), reason = fromStd(k.reason);
    return reason.startsWith(file) ? reason : file + QStringLiteral(": ") + reason;
}

} // namespace

// Copies the series' id, stated first year and raw widths, and the run's detrending and
// correlation choices, so the library match prepares the series as the main run did.
LibraryRequest libraryRequest(const Results& results, const SeriesEntry& series) {
    LibraryRequest r;
    r.series.id = series.id.toStdString();
    r.series.firstYear = series.first;
    r.series.values = series.raw;
    quendal::Options& o = r.options;
    // A non-positive segment length in the results means none was set, and the Options default
    // stays.
    if (results.segmentLength > 0)
        o.segmentLength = results.segmentLength;
    o.splineRigidity = results.splineRigidity;
    o.logTransform = results.logTransform;
    o.firstDifference = results.firstDifference;
    o.arModel = results.arModel;
    o.omitAbsent = results.omitAbsent;
    o.spearman = results.spearman;
    r.currentYear = quendal::currentCalendarYear();
    return r;
}

QString describeRequestOptions(const Results& results) {
    // Builds a request with an empty series so that the description follows exactly the options a
    // real match would use, including a defaulted segment length.
    const quendal::Options o = libraryRequest(results, SeriesEntry{}).options;
    QStringList parts;
    // " (default)" marks a segment length the run left unset, which was filled in from the Options
    // default.
    parts << QStringLiteral("segment %1 years%2")
                 .arg(o.segmentLength)
                 .arg(results.segmentLength > 0 ? QString() : QStringLiteral(" (default)"));
    // A spline rigidity of zero means no spline detrending.
    parts << (o.splineRigidity == 0 ? QStringLiteral("no spline")
                                    : QStringLiteral("spline %1")
                                          .arg(fromStd(quendal::describeSpline(o.splineRigidity))));
    if (o.logTransform)
        parts << QStringLiteral("log");
    if (o.firstDifference)
        parts << QStringLiteral("first differences");
    if (o.arModel)
        parts << QStringLiteral("prewhitened");
    if (o.spearman)
        parts << QStringLiteral("rank correlation");
    // This is listed when omitAbsent is off, that is, when absent rings are kept.
    if (!o.omitAbsent)
        parts << QStringLiteral("absent rings kept");
    return parts.join(QStringLiteral(", "));
}

// Runs on a worker thread. It makes the cheap checks on the series first, so a series that can
// never match fails before waiting for the lock or reading any file.
LibraryOutcome runLibraryMatch(const QString& folder, const LibraryRequest& request,
                               const quendal::LibraryProgress& progress) {
    LibraryOutcome out;
    const std::string id = request.series.id;
    const int length = request.series.length();
    // For example, a 40-year series with a 50-year segment stops here with a message, and the
    // library is never opened.
    if (length < request.options.segmentLength) {
        out.error = QStringLiteral("%1 has %2 years, fewer than a segment (%3 years): too short "
                                   "to be dated against a library.")
                        .arg(fromStd(id))
                        .arg(length)
                        .arg(request.options.segmentLength);
        return out;
    }
    const std::string unusable = quendal::unusableReason(request.series);
    if (!unusable.empty()) {
        out.error = QStringLiteral("%1 cannot be matched: %2.").arg(fromStd(id), fromStd(unusable));
        return out;
    }
    // Tries the lock in 100 ms slices and calls progress(0, 0) between tries. A false return,
    // meaning the stop flag is set, gives up as stopped without reading; with toRead zero the
    // dialog's callback posts nothing.
    std::unique_lock lock(loadLock(), std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(100)))
        if (progress && !progress(0, 0)) {
            out.stopped = true;
            return out;
        }
    // The folder with native separators is used in messages and stored in library->folder.
    // loadLibrary gets the path encoded for the local file system by QFile::encodeName.
    const QString name = QDir::toNativeSeparators(folder);
    try {
        auto library = std::make_shared<quendal::Library>(quendal::loadLibrary(
            QFile::encodeName(folder).toStdString(), request.options, progress));
        library->folder = name.toStdString();
        // The library is handed out even when it holds no references, so the dialog can still show
        // its folder and reference count beside the error.
        out.library = library;
        if (library->references.empty()) {
            QString why =
                QStringLiteral("The folder %1 holds no readable reference file").arg(name);
            if (!library->skipped.empty()) {
                QStringList files;
                for (const quendal::LibrarySkipped& k : library->skipped) {
                    // At most three skipped files are named. For example, five skipped files give
                    // three entries and then "and 2 more".
                    if (files.size() == 3) {
                        files << QStringLiteral("and %1 more").arg(library->skipped.size() - 3);
                        break;
                    }
                    files << skippedText(k);
                }
                why += QStringLiteral(": ") + files.join(QStringLiteral("; "));
            }
            out.error = why + QLatin1Char('.');
            return out;
        }
        out.matches =
            quendal::matchSeries(request.series, *library, request.options, request.currentYear);
    } catch (const quendal::LibraryStopped&) {
        out.stopped = true;
        return out;
    } catch (const std::exception& e) {
        // Any other exception becomes the error text, with what() decoded from the local 8-bit
        // encoding.
        out.error =
            QStringLiteral("The library cannot be read: %1.").arg(QString::fromLocal8Bit(e.what()));
        return out;
    }
    // These checks run in order, and the first one that holds becomes the error. The matches stay
    // in out, but finish uses them only when the error is empty, so a shown result always has a
    // best position.
    const quendal::SeriesMatches& m = out.matches;
    if (!m.unusable.empty())
        out.error =
            QStringLiteral("%1 cannot be matched: %2.").arg(fromStd(id), fromStd(m.unusable));
    else if (m.tooShort)
        out.error =
            QStringLiteral("%1 is shorter than a segment: too short to be dated.").arg(fromStd(id));
    else if (m.best.empty())
        out.error = QStringLiteral("No reference in %1 overlaps %2 by a segment (%3 years) at any "
                                   "position.")
                        .arg(name, fromStd(id))
                        .arg(request.options.segmentLength);
    return out;
}

// ---- the dialog ------------------------------------------------------------------------

void LibraryMatchDialog::setFolderChooser(FolderChooser chooser) {
    // The chooser is stored in the function-local static shared by all dialogs.
    folderChooser() = std::move(chooser);
}

// Starts from the given folder, or else the last one stored. A chosen folder is stored back; a
// cancelled dialog returns empty and leaves the setting alone.
QString LibraryMatchDialog::chooseFolder(QWidget* parent, const QString& start) {
    QString begin = start;
    if (begin.isEmpty())
        begin = QSettings().value(QLatin1String(kFolderKey)).toString();
    const QString folder =
        folderChooser()
            ? folderChooser()(parent, begin)
            : QFileDialog::getExistingDirectory(
                  parent, QStringLiteral("Choose a library of dated references"), begin);
    if (!folder.isEmpty())
        QSettings().setValue(QLatin1String(kFolderKey), folder);
    return folder;
}

// stop_ is non-null from construction, so cancel and the destructor can dereference it even if
// start never ran.
LibraryMatchDialog::LibraryMatchDialog(const Results& results, int series, QWidget* parent)
    : QDialog(parent), stop_(std::make_shared<std::atomic<bool>>(false)) {
    // An out-of-range series index leaves entry_ default-constructed, with an empty id and no
    // widths.
    if (series >= 0 && series < static_cast<int>(results.series.size()))
        entry_ = results.series[static_cast<size_t>(series)];
    request_ = libraryRequest(results, entry_);
    // shown_ is a one-series Results built for the graph. Copying the segment length, spearman and
    // omitAbsent makes the view's statistics agree with the table's.
    shown_.segmentLength = request_.options.segmentLength;
    shown_.spearman = results.spearman;
    shown_.omitAbsent = results.omitAbsent;
    setWindowTitle(QStringLiteral("%1 - Date against a library").arg(entry_.id));

    about_ =
        new QLabel(QStringLiteral("<b>%1</b>, %2 years, stated %3-%4 &nbsp; Prepared as in the "
                                  "run: %5.")
                       .arg(entry_.id.toHtmlEscaped())
                       .arg(entry_.last - entry_.first + 1)
                       .arg(entry_.first)
                       .arg(entry_.last)
                       .arg(describeRequestOptions(results).toHtmlEscaped()),
                   this);
    about_->setWordWrap(true);
    libraryLine_ = new QLabel(this);
    libraryLine_->setWordWrap(true);
    libraryLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    another_ = new QPushButton(QStringLiteral("Another library..."), this);
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setStyleSheet(QStringLiteral("QLabel { background: #FFF4D6; color: #3A2A00; border: "
                                           "1px solid #C9A227; padding: 6px; }"));
    message_->hide();

    // The 14 columns match the 14 cells built per row in fillTable, with Beside at kBesideColumn.
    table_ = new QTableWidget(0, 14, this);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Reference"), QStringLiteral("Id"), QStringLiteral("First"),
         QStringLiteral("Last"), QStringLiteral("Shift"), QStringLiteral("Overlap"),
         QStringLiteral("r"), QStringLiteral("t"), QStringLiteral("GLK %"), QStringLiteral("TBP"),
         QStringLiteral("THO"), QStringLiteral("p"), QStringLiteral("p corrected"),
         QStringLiteral("Beside")});
    table_->horizontalHeaderItem(kBesideColumn)->setToolTip(kBesideTip);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setWordWrap(false);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    verdict_ = new QLabel(this);
    verdict_->setWordWrap(true);
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    skipped_ = new QLabel(this);
    skipped_->setWordWrap(true);
    skipped_->setStyleSheet(QStringLiteral("color: palette(dark);"));
    skipped_->hide();
    view_ = new SeriesView(this);

    auto* libraryRow = new QHBoxLayout;
    libraryRow->addWidget(libraryLine_, 1);
    libraryRow->addWidget(another_);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(progress_, 1);
    progressRow->addWidget(cancel_);
    // The table as tall as its rows (fillTable()), the graph takes the rest.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(about_);
    layout->addLayout(libraryRow);
    layout->addLayout(progressRow);
    layout->addWidget(message_);
    layout->addWidget(table_);
    layout->addWidget(verdict_);
    layout->addWidget(skipped_);
    auto* keys = new QLabel(QStringLiteral("Choose a row to see the series there. In the graph, "
                                           "Left/Right: shift one year, Page Up/Down: ten, Home: "
                                           "stated dates."),
                            this);
    keys->setStyleSheet(QStringLiteral("color: palette(dark);"));
    layout->addWidget(keys);
    layout->addWidget(view_, 1);
    resize(1000, 720);

    // finish runs on the dialog's thread when the worker's future ends, whether the run succeeded,
    // failed or was stopped.
    connect(&watcher_, &QFutureWatcher<LibraryOutcome>::finished, this,
            &LibraryMatchDialog::finish);
    connect(cancel_, &QPushButton::clicked, this, &LibraryMatchDialog::cancel);
    connect(another_, &QPushButton::clicked, this, &LibraryMatchDialog::chooseAnother);
    // A change of the current row shows that match in the graph. showMatch also sets the row
    // itself, under a signal blocker so it does not call back into itself.
    connect(table_, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { showMatch(row); });
    progress_->hide();
    cancel_->hide();
}

// After setting the flag, the worker's next progress call returns false and the load ends soon.
// The wait keeps the callback from using this after destruction.
LibraryMatchDialog::~LibraryMatchDialog() {
    // The matching holds no pointer into the dialog, but its progress is
    // posted here: it must end first.
    *stop_ = true;
    watcher_.waitForFinished();
}

// Gives an empty string while the message box is hidden, even if it still holds old text.
QString LibraryMatchDialog::message() const {
    return message_->isHidden() ? QString() : message_->text();
}

QString LibraryMatchDialog::verdict() const {
    return verdict_->text();
}

// Null until a run has finished with matches and no error.
const quendal::SeriesMatches* LibraryMatchDialog::matches() const {
    return matches_ ? &*matches_ : nullptr;
}

// Empty text hides the box, so clearing the message also removes its frame from the layout.
void LibraryMatchDialog::setMessage(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
}

// Ignored while a run is going or when no folder was chosen. Everything from the previous library
// is cleared first, so a run that fails shows no stale rows, verdict or graph.
void LibraryMatchDialog::start(const QString& folder) {
    if (isBusy() || folder.isEmpty())
        return;
    folder_ = folder;
    library_.reset();
    matches_.reset();
    table_->setRowCount(0);
    // Undoes the fixed height that fillTable set for the previous result.
    table_->setMinimumHeight(0);
    table_->setMaximumHeight(QWIDGETSIZE_MAX);
    verdict_->clear();
    skipped_->hide();
    view_->setSeries(nullptr, -1);
    setMessage({});
    libraryLine_->setText(QStringLiteral("Library: %1").arg(QDir::toNativeSeparators(folder)));
    another_->setEnabled(false);
    progress_->setRange(0, 0); // busy until the files to read are known
    progress_->setFormat(QStringLiteral("Reading the library..."));
    progress_->show();
    cancel_->setEnabled(true);
    cancel_->show();

    busy_ = true;
    // Each run gets a fresh flag. A flag that cancel set for an earlier run stays with that run's
    // callback and cannot stop this one.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> stop = stop_;
    // Called on the worker thread. Once the flag is set it returns false, which ends the load. The
    // widget updates are posted queued to the dialog's thread and never run on the worker.
    quendal::LibraryProgress progress = [stop, this](int read, int toRead) {
        if (*stop)
            return false;
        if (toRead > 0) // the dialog outlives the matching (its destructor waits)
            QMetaObject::invokeMethod(
                this,
                [this, read, toRead] {
                    progress_->setRange(0, toRead);
                    progress_->setValue(read);
                    // read is a zero-based count, so read 0 and toRead 12 give "Reading file 1 of
                    // 12".
                    progress_->setFormat(QStringLiteral("Reading file %1 of %2 (the others "
                                                        "from the cache)...")
                                             .arg(read + 1)
                                             .arg(toRead));
                },
                Qt::QueuedConnection);
        return true;
    };
    // The request and folder are captured by value, so the worker uses its own copies and never
    // reads the dialog's members.
    const LibraryRequest request = request_;
    watcher_.setFuture(QtConcurrent::run(
        [folder, request, progress] { return runLibraryMatch(folder, request, progress); }));
}

// Only sets the flag and shows that stopping is under way. The run ends at the worker's next
// progress call, and finish then reports the cancellation.
void LibraryMatchDialog::cancel() {
    if (!isBusy())
        return;
    *stop_ = true;
    cancel_->setEnabled(false);
    progress_->setRange(0, 0);
    progress_->setFormat(QStringLiteral("Stopping..."));
}

void LibraryMatchDialog::chooseAnother() {
    const QString folder = chooseFolder(this, folder_);
    if (!folder.isEmpty())
        start(folder);
}

void LibraryMatchDialog::finish() {
    // busy_ is cleared only here, and this runs after every outcome. The library is kept even on
    // an error, so the library line can show the folder and reference count.
    busy_ = false;
    LibraryOutcome out = watcher_.result();
    progress_->hide();
    cancel_->hide();
    another_->setEnabled(true);
    library_ = out.library;
    if (out.stopped) {
        setMessage(QStringLiteral("Cancelled: nothing was matched."));
    } else if (!out.error.isEmpty()) {
        setMessage(out.error);
    } else {
        // matches_ is set only when there is no error. runLibraryMatch reports an empty best list
        // as an error, so fillTable may take m.best.front().
        matches_ = std::move(out.matches);
        fillTable();
    }
    if (library_) {
        QString line = QStringLiteral("Library: %1, %2 references")
                           .arg(fromStd(library_->folder))
                           .arg(library_->references.size());
        if (matches_)
            line += QStringLiteral(", %1 positions tried").arg(matches_->positionsTried);
        if (!library_->cacheNote.empty())
            line += QStringLiteral(" (%1)").arg(fromStd(library_->cacheNote));
        libraryLine_->setText(line);
        // Files not used, and files read with repairs (a file read wrongly
        // must not enter the library unseen): a few by name, the tip all.
        QStringList lines, tip;
        auto list = [&](const std::vector<quendal::LibrarySkipped>& files, const QString& what) {
            if (files.empty())
                return;
            QStringList all;
            for (const quendal::LibrarySkipped& k : files)
                all << skippedText(k);
            QStringList shown = all.mid(0, 3);
            if (all.size() > 3)
                shown << QStringLiteral("and %1 more (hover for all)").arg(all.size() - 3);
            lines << what + shown.join(QStringLiteral("; "));
            tip << what << all;
        };
        // Skipped and repaired files are listed only when the library has references. With none,
        // the error message already names the skipped files.
        if (!library_->references.empty()) {
            list(library_->skipped, QStringLiteral("Not used: "));
            list(library_->repaired, QStringLiteral("Read with repairs: "));
        }
        if (!lines.isEmpty()) {
            skipped_->setText(lines.join(QLatin1Char('\n')));
            skipped_->setToolTip(tip.join(QLatin1Char('\n')));
            skipped_->show();
        }
    }
    // Emitted after every outcome, whether matched, failed or cancelled.
    emit matchingFinished();
}

void LibraryMatchDialog::fillTable() {
    const quendal::SeriesMatches& m = *matches_;
    const quendal::Library& lib = *library_;
    // One row per best match. Each x.reference is taken as a valid index into lib.references.
    table_->setRowCount(static_cast<int>(m.best.size()));
    for (int row = 0; row < static_cast<int>(m.best.size()); ++row) {
        const quendal::LibraryMatch& x = m.best[static_cast<size_t>(row)];
        const quendal::LibraryReference& ref = lib.references[static_cast<size_t>(x.reference)];
        // The GLK percent gets its mark appended when the level is non-zero, for example "71.2"
        // followed by a space and the mark.
        const QString glk =
            num(x.pair.glk.percent, 1) +
            (x.pair.glk.level ? QLatin1Char(' ') + QLatin1String(quendal::glkMark(x.pair.glk.level))
                              : QString());
        const QStringList cells{fromStd(ref.file),
                                fromStd(ref.id),
                                QString::number(x.first),
                                QString::number(x.last),
                                signedYears(x.shift),
                                QString::number(x.pair.overlap),
                                num(x.pair.r, 3),
                                num(x.pair.t, 2),
                                glk,
                                num(x.pair.tbp, 2),
                                num(x.pair.tho, 2),
                                pText(x.p),
                                pText(x.pCorrected),
                                x.beside ? signedYears(x.beside) : QStringLiteral("-")};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            // Every column from First onward holds a number and is right-aligned; the reference
            // and id columns stay left.
            if (col >= 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (col == kBesideColumn)
                item->setToolTip(besideTip(*library_, x));
            table_->setItem(row, col, item);
        }
    }
    table_->resizeColumnsToContents();
    // Sums the header, both frame edges and every row, so the table shows all its rows without a
    // vertical scroll bar.
    int height = table_->horizontalHeader()->height() + 2 * table_->frameWidth();
    for (int row = 0; row < table_->rowCount(); ++row)
        height += table_->rowHeight(row);
    // When the columns are wider than the table, a horizontal scroll bar appears and would cover
    // the last row, so its height is added.
    if (table_->horizontalHeader()->length() + table_->verticalHeader()->width() +
            2 * table_->frameWidth() >
        table_->width())
        height += table_->horizontalScrollBar()->sizeHint().height();
    table_->setFixedHeight(height); // ten rows at most: the graph takes the rest

    const quendal::LibraryMatch& top = m.best.front();
    auto fileOf = [&lib](int reference) {
        return fromStd(lib.references[static_cast<size_t>(reference)].file).toHtmlEscaped();
    };
    // The verdict opens with whether the best position is clearly ahead. Then the first reason
    // that holds is added: a corrected p not below the limit, a lead in t below kClearLeadT,
    // widths that do not support it, or no rival. For example, t 6.10 against a rival's 5.00 gives
    // a lead of 1.10.
    QString text = m.clearlyAhead ? QStringLiteral("<b>Clearly ahead:</b> dated %1-%2 against %3")
                                        .arg(top.first)
                                        .arg(top.last)
                                        .arg(fileOf(top.reference))
                                  : QStringLiteral("<b>Not clearly ahead:</b> ");
    if (top.pCorrected >= quendal::kClearlyAheadP)
        text += QStringLiteral("the best position's corrected p, %1, is not below %2.")
                    .arg(pText(top.pCorrected))
                    .arg(quendal::kClearlyAheadP);
    else if (m.rival.reference >= 0 && top.pair.t - m.rival.pair.t < quendal::kClearLeadT)
        text += QStringLiteral("%1t %2 against %3 at the best other dating (%4-%5 in %6): a lead "
                               "of %7, %8 needed.")
                    .arg(m.clearlyAhead ? QStringLiteral(", ") : QString(), num(top.pair.t, 2),
                         num(m.rival.pair.t, 2))
                    .arg(m.rival.first)
                    .arg(m.rival.last)
                    .arg(fileOf(m.rival.reference), num(top.pair.t - m.rival.pair.t, 2),
                         num(quendal::kClearLeadT, 1));
    else if (const std::string why = quendal::unsupportedBy(top.pair); !why.empty())
        text +=
            QStringLiteral("the widths do not support it (%1).").arg(fromStd(why).toHtmlEscaped());
    else if (m.rival.reference < 0)
        text += QStringLiteral(": no other dating was possible.");
    // The felling date at the best position, for a series that tells its end.
    if (entry_.sapwood || entry_.waneyEdge) {
        // The dating text is worked out at top.last, the series' last year at the best position,
        // with the sapwood model read from the environment.
        const quendal::SapwoodModel model = quendal::sapwoodModelFromEnvironment();
        const quendal::TimberEnd end(entry_.id.toStdString(), top.last, entry_.sapwood,
                                     entry_.waneyEdge, entry_.waneyEdgeSeason.toStdString());
        text += QStringLiteral("<br>At the best position: ") +
                fromStd(quendal::datingText(top.first, end, model)).toHtmlEscaped();
    }
    verdict_->setText(text);
    // Selecting the first cell fires currentCellChanged, so the graph opens on the best position.
    table_->setCurrentCell(0, 0);
}

void LibraryMatchDialog::showMatch(int row) {
    // Ignores rows out of range, such as -1 when the table is cleared, and calls made before any
    // result.
    if (!matches_ || !library_ || row < 0 || row >= static_cast<int>(matches_->best.size()))
        return;
    const quendal::LibraryMatch& x = matches_->best[static_cast<size_t>(row)];
    const quendal::LibraryReference& ref = library_->references[static_cast<size_t>(x.reference)];
    // The series prepared as it was matched, over the reference: the series
    // view's statistics are then the table's at the same shift.
    SeriesEntry s = entry_;
    // The series is prepared again with the request's options, so the index drawn is the one that
    // was matched.
    s.index = quendal::prepareSeries(request_.series, request_.options).values;
    s.masterFirst = ref.first;
    s.masterIndex = ref.index;
    s.masterWidths = ref.widths;
    shown_.series = {std::move(s)};
    shown_.master.first = ref.first;
    shown_.master.values = ref.index;
    shown_.master.index = ref.index;
    shown_.master.widths = ref.widths;
    // The reference carries no sample depth, so any depth from an earlier match is cleared.
    shown_.master.depth.clear();
    // Shows the id alone when it equals the file name, otherwise "id (file)".
    view_->setMasterName(ref.id == ref.file
                             ? fromStd(ref.file)
                             : QStringLiteral("%1 (%2)").arg(fromStd(ref.id), fromStd(ref.file)));
    // The match's shift is passed so that the graph opens at the matched position, not at the
    // stated dates.
    view_->setSeries(&shown_, 0, std::nullopt, x.shift);
    // When the call did not come from the table, the row is selected under a signal blocker, so
    // showMatch is not entered a second time.
    if (table_->currentRow() != row) {
        const QSignalBlocker block(table_);
        table_->setCurrentCell(row, 0);
    }
}

} // namespace viewer
