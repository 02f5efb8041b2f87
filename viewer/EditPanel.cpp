/*
 * Lets the user correct the dated series of a run and shows what each change does to the
 * crossdating. Ring inserts, deletes, absent marks, shifts, joins of undated series, master
 * membership and analysis options all follow one path. Each is refused unless ready() and not
 * busy(), is recorded in history_ or run_, sets a status line, and calls startRecheck.
 * startRecheck runs the analysis of a copy of the run on its own QThread, and finishRecheck stores
 * the result in analysis_ and emits rechecked. setRun must come first; the first re-check waits
 * until the panel is shown. refresh rebuilds the enabled states and both lists from history_ and
 * analysis_. Saving goes through askSave, saveAs and saveEditedSet, and mayClose asks before
 * unsaved edits are lost.
 */
#include "EditPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// Missing values (NaN) read "-"; any other r is given to three decimals, so 0.4567 reads "0.457".
QString rText(double r) {
    return std::isnan(r) ? QStringLiteral("-") : QString::number(r, 'f', 3);
}

// Only Insert gets its own wording; every other kind of proposal is described as a delete. %2-%3
// is the proposal's from-to range, and the last two fields are r before and after it.
QString proposalText(const quendal::Proposal& p) {
    return p.kind == quendal::Proposal::Kind::Insert
               ? QStringLiteral("A ring missing at %1 (%2-%3): insert one   r %4 -> %5")
                     .arg(p.year)
                     .arg(p.from)
                     .arg(p.to)
                     .arg(rText(p.rBefore), rText(p.rAfter))
               : QStringLiteral("The ring of %1 false (%2-%3): delete it   r %4 -> %5")
                     .arg(p.year)
                     .arg(p.from)
                     .arg(p.to)
                     .arg(rText(p.rBefore), rText(p.rAfter));
}

// The series' proposals with, when the whole series fits better at another
// position, that shift: first when it gives a higher r than the ring edits
// together (a misplaced series makes its ring proposals meaningless), last
// otherwise (a shift of one year is how a single missing ring shows too).
std::vector<std::pair<QString, SeriesEdit>> offeredEdits(const quendal::SeriesResult& r) {
    std::vector<std::pair<QString, SeriesEdit>> out;
    for (const quendal::Proposal& p : r.proposals)
        out.emplace_back(proposalText(p), editOf(r.id, p));
    // A shift is offered only when the analysis found a non-zero best shift and did not mark the
    // series as fitting nowhere within its search.
    if (r.bestShift != 0 && !r.fitsNowhereWithin) {
        SeriesEdit e{SeriesEdit::Kind::Shift, r.id};
        e.shift = r.bestShift;
        // Marked as proposed; the edit built by the shift button in the constructor does not set
        // this field.
        e.proposed = true;
        const int years = std::abs(r.bestShift);
        // The sign shows twice: bestShift -2 reads "fits 2 years earlier: shift it by -2", and +1
        // reads "fits 1 year later: shift it by +1". The "+" comes from %4 because a positive
        // number carries no sign of its own.
        out.emplace_back(
            QStringLiteral("The whole series fits %1 year%2 %3: shift it by %4%5   "
                           "r %6 -> %7")
                .arg(years)
                .arg(years == 1 ? QString() : QStringLiteral("s"))
                .arg(r.bestShift < 0 ? QStringLiteral("earlier") : QStringLiteral("later"))
                .arg(r.bestShift > 0 ? QStringLiteral("+") : QString())
                .arg(r.bestShift)
                .arg(rText(r.r), rText(r.bestShiftR)),
            e);
        // The last proposal's rAfter stands for all ring edits together. With no proposals, or a
        // NaN there, the shift goes first. Example: ring edits reaching 0.52 and a shift reaching
        // 0.55 put the shift at row 0, and a tie also favours the shift.
        const bool best = r.proposals.empty() || std::isnan(r.proposals.back().rAfter) ||
                          r.bestShiftR >= r.proposals.back().rAfter;
        // Rotating moves only the shift, just appended, to the front, and keeps the proposals in
        // their order; applyProposal relies on the rows matching this exact order.
        if (best)
            std::rotate(out.begin(), out.end() - 1, out.end());
    }
    return out;
}

} // namespace

// The three dialogs are held as function members, and askSave, askSaveElsewhere and mayClose call
// them through these rather than opening dialogs directly.
EditPanel::EditPanel(QWidget* parent) : QWidget(parent) {
    askSavePath = [](QWidget* parent, const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Save the corrected series as"),
                                            suggested,
                                            QStringLiteral("Ring widths (*.rwl);;All files (*)"));
    };
    // Closing the box with Escape or its title bar gives neither Save nor Discard, so it counts as
    // Cancel.
    askUnsaved = [](QWidget* parent, const QString& text) {
        const auto b = QMessageBox::question(
            parent, QStringLiteral("Unsaved edits"), text,
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        return b == QMessageBox::Save      ? Unsaved::Save
               : b == QMessageBox::Discard ? Unsaved::Discard
                                           : Unsaved::Cancel;
    };
    // True only when "Save As..." was clicked; Cancel or closing the box returns false, and
    // askSave then stops.
    askSaveElsewhere = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Not saved"), text,
                        QMessageBox::Cancel, parent);
        QPushButton* elsewhere =
            box.addButton(QStringLiteral("Save As..."), QMessageBox::AcceptRole);
        box.setDefaultButton(elsewhere);
        box.exec();
        return box.clickedButton() == elsewhere;
    };

    // Shows status_; setStatus keeps this label and status_ equal.
    state_ = new QLabel(this);
    state_->setWordWrap(true);
    state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines always: squeezed to one, "it is never changed unless you
    // save over it" lost its second half on a short window.
    state_->setMinimumHeight(2 * state_->fontMetrics().lineSpacing() + 2);

    auto* ring = new QGroupBox(QStringLiteral("Edit the series shown"), this);
    // The wide range only holds until setSeries narrows it to the first and last year of the
    // series shown.
    year_ = new QSpinBox(ring);
    year_->setRange(-9999, 9999);
    year_->setToolTip(QStringLiteral("The year as the file states it; a right click on the graph "
                                     "chooses the year under the cursor"));
    // The item order is used by index: the insert handler maps 1 to Typed, 2 to Absent and
    // anything else to Mean.
    fill_ = new QComboBox(ring);
    fill_->addItem(QStringLiteral("mean of its neighbours"));
    fill_->addItem(QStringLiteral("width typed (mm)"));
    fill_->addItem(QStringLiteral("absent (0)"));
    // Only used with "width typed"; setRun later sets its decimals from the file's resolution.
    width_ = new QDoubleSpinBox(ring);
    width_->setRange(0, 99.999);
    width_->setDecimals(3);
    width_->setSuffix(QStringLiteral(" mm"));
    width_->setObjectName(QStringLiteral("typedWidth"));
    width_->setEnabled(false);
    insert_ = new QPushButton(QStringLiteral("&Insert ring"), ring);
    insert_->setToolTip(QStringLiteral("The ring of this year is missing: a ring is inserted here, "
                                       "and this year and all before it move one year earlier"));
    delete_ = new QPushButton(QStringLiteral("&Delete ring"), ring);
    delete_->setToolTip(QStringLiteral("The ring stated at this year is false: it goes, and the "
                                       "years before it move one year later"));
    absent_ = new QPushButton(QStringLiteral("Mark &absent"), ring);
    // Used only while viewShift_ is 0; a shift made in the view takes its place.
    shift_ = new QSpinBox(ring);
    shift_->setRange(-500, 500);
    shift_->setValue(1);
    shift_->setPrefix(QStringLiteral("by "));
    shift_->setSuffix(QStringLiteral(" yr"));
    shiftButton_ = new QPushButton(QStringLiteral("S&hift series"), ring);
    shiftButton_->setObjectName(QStringLiteral("shiftSeries"));
    outOfMaster_ = new QCheckBox(QStringLiteral("Leave this series out of the master"), ring);
    auto* grid = new QGridLayout(ring);
    grid->addWidget(new QLabel(QStringLiteral("Year:"), ring), 0, 0);
    grid->addWidget(year_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Inserted:"), ring), 1, 0);
    grid->addWidget(fill_, 1, 1);
    grid->addWidget(width_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(insert_);
    buttons->addWidget(delete_);
    buttons->addWidget(absent_);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->addWidget(shift_, 4, 0);
    grid->addWidget(shiftButton_, 4, 1);
    grid->addWidget(outOfMaster_, 5, 0, 1, 2);

    // Rows follow offeredEdits exactly, so a row number is also the index applyProposal uses.
    proposals_ = new QListWidget(this);
    proposals_->setObjectName(QStringLiteral("proposals"));
    proposals_->setWordWrap(true);
    proposals_->setToolTip(QStringLiteral("Double-click a proposal to apply it"));
    apply_ = new QPushButton(QStringLiteral("A&pply proposal"), this);
    apply_->setObjectName(QStringLiteral("applyProposal"));
    // Lists the done edits in order, then the undone ones greyed.
    edits_ = new QListWidget(this);
    edits_->setObjectName(QStringLiteral("editList"));
    edits_->setWordWrap(true);
    undo_ = new QPushButton(QStringLiteral("&Undo"), this);
    redo_ = new QPushButton(QStringLiteral("&Redo"), this);
    save_ = new QPushButton(QStringLiteral("Save corrected series as..."), this);

    auto* optionBox = new QGroupBox(QStringLiteral("Options of this window (not saved)"), this);
    segment_ = new QSpinBox(optionBox);
    segment_->setObjectName(QStringLiteral("segmentLength"));
    segment_->setRange(10, 1000);
    segment_->setSuffix(QStringLiteral(" yr"));
    lag_ = new QSpinBox(optionBox);
    lag_->setObjectName(QStringLiteral("lag"));
    lag_->setRange(1, 500);
    lag_->setSuffix(QStringLiteral(" yr"));
    spline_ = new QSpinBox(optionBox);
    spline_->setObjectName(QStringLiteral("spline"));
    spline_->setRange(-100, 10000);
    spline_->setSpecialValueText(QStringLiteral("none"));
    spline_->setToolTip(QStringLiteral("Years at 50% response; negative: percent of the series' "
                                       "length; 0: no spline"));
    ar_ = new QCheckBox(QStringLiteral("AR model"), optionBox);
    log_ = new QCheckBox(QStringLiteral("Logs"), optionBox);
    spearman_ = new QCheckBox(QStringLiteral("Spearman"), optionBox);
    // At 0, its minimum, the box reads "99% level" instead of a number.
    critical_ = new QDoubleSpinBox(optionBox);
    critical_->setRange(0, 0.9999);
    critical_->setDecimals(4);
    critical_->setSingleStep(0.01);
    critical_->setSpecialValueText(QStringLiteral("99% level"));
    applyOptions_ = new QPushButton(QStringLiteral("Re-check"), optionBox);
    runOptionsButton_ = new QPushButton(QStringLiteral("As the run"), optionBox);
    auto* optionGrid = new QGridLayout(optionBox);
    optionGrid->addWidget(new QLabel(QStringLiteral("Segment, lag:"), optionBox), 0, 0);
    optionGrid->addWidget(segment_, 0, 1);
    optionGrid->addWidget(lag_, 0, 2);
    optionGrid->addWidget(new QLabel(QStringLiteral("Spline:"), optionBox), 1, 0);
    optionGrid->addWidget(spline_, 1, 1);
    optionGrid->addWidget(critical_, 1, 2);
    optionGrid->addWidget(ar_, 2, 0);
    optionGrid->addWidget(log_, 2, 1);
    optionGrid->addWidget(spearman_, 2, 2);
    optionGrid->addWidget(runOptionsButton_, 3, 1);
    optionGrid->addWidget(applyOptions_, 3, 2);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(state_);
    column->addWidget(ring);
    column->addWidget(new QLabel(QStringLiteral("Proposed edits of this series:"), this));
    column->addWidget(proposals_, 1);
    column->addWidget(apply_);
    column->addWidget(new QLabel(QStringLiteral("Edits made:"), this));
    column->addWidget(edits_, 1);
    auto* undoRow = new QHBoxLayout;
    undoRow->addWidget(undo_);
    undoRow->addWidget(redo_);
    column->addLayout(undoRow);
    column->addWidget(save_);
    column->addWidget(optionBox);

    // The typed width is editable only while inserting is possible, so choosing "width typed"
    // while the panel is locked does not enable it.
    connect(fill_, &QComboBox::currentIndexChanged, this,
            [this](int i) { width_->setEnabled(i == 1 && insert_->isEnabled()); });
    // An empty string from an action means it succeeded and set its own status; only a reason for
    // refusing is shown here.
    auto report = [this](const QString& why) {
        if (!why.isEmpty())
            setStatus(why);
    };
    connect(insert_, &QPushButton::clicked, this, [this, report] {
        SeriesEdit e;
        e.kind = SeriesEdit::Kind::Insert;
        e.series = series_.toStdString();
        e.year = year_->value();
        e.fill = fill_->currentIndex() == 1   ? SeriesEdit::Fill::Typed
                 : fill_->currentIndex() == 2 ? SeriesEdit::Fill::Absent
                                              : SeriesEdit::Fill::Mean;
        e.value = width_->value();
        report(edit(e));
    });
    connect(delete_, &QPushButton::clicked, this, [this, report] {
        // Aggregate order is kind, series, year; the fill and width are left at their defaults for
        // a delete.
        report(edit({SeriesEdit::Kind::Delete, series_.toStdString(), year_->value()}));
    });
    connect(absent_, &QPushButton::clicked, this, [this, report] {
        report(edit({SeriesEdit::Kind::Absent, series_.toStdString(), year_->value()}));
    });
    // A shift seen in the view overrides the spin box, so the button dates the series where the
    // graph shows it.
    connect(shiftButton_, &QPushButton::clicked, this, [this, report] {
        SeriesEdit e{SeriesEdit::Kind::Shift, series_.toStdString()};
        e.shift = viewShift_ != 0 ? viewShift_ : shift_->value();
        report(edit(e));
    });
    // The button and a double-click (itemActivated) both apply the current row.
    connect(apply_, &QPushButton::clicked, this,
            [this, report] { report(applyProposal(proposals_->currentRow())); });
    connect(proposals_, &QListWidget::itemActivated, this,
            [this, report] { report(applyProposal(proposals_->currentRow())); });
    connect(undo_, &QPushButton::clicked, this, [this, report] { report(undo()); });
    connect(redo_, &QPushButton::clicked, this, [this, report] { report(redo()); });
    connect(save_, &QPushButton::clicked, this, &EditPanel::askSave);
    // clicked is not emitted by the setChecked call in refresh, so redrawing the box never changes
    // the master.
    connect(outOfMaster_, &QCheckBox::clicked, this,
            [this, report](bool out) { report(setInMaster(series_, !out)); });
    // Starts from the options in use so any setting not on this panel is kept.
    connect(applyOptions_, &QPushButton::clicked, this, [this, report] {
        quendal::Options o = options();
        o.segmentLength = segment_->value();
        o.lag = lag_->value();
        o.splineRigidity = spline_->value();
        o.arModel = ar_->isChecked();
        o.logTransform = log_->isChecked();
        o.spearman = spearman_->isChecked();
        o.criticalLevel = critical_->value();
        report(setOptions(o));
    });
    // Goes back to the options read from the run, saved in runOptions_ by setRun.
    connect(runOptionsButton_, &QPushButton::clicked, this,
            [this, report] { report(setOptions(runOptions_)); });

    // With no run yet, this leaves every editing control disabled.
    refresh();
}

// A re-check still running must end before the panel goes: the finished handler is cut off first
// so it cannot reach a half-destroyed panel, then the thread is waited for and deleted.
EditPanel::~EditPanel() {
    if (thread_) {
        thread_->disconnect(this);
        thread_->wait();
        delete thread_;
    }
}

// Every call starts over: the old run, analysis and all edits are dropped, even when the new run
// cannot be edited.
void EditPanel::setRun(const QString& resultsPath, const Results& results) {
    run_.reset();
    analysis_.reset();
    history_ = EditHistory();
    // An empty path means there is nothing to edit: default options are shown and the controls
    // stay disabled.
    if (resultsPath.isEmpty()) {
        showOptions(quendal::Options());
        setStatus(QStringLiteral("No results to edit."));
        refresh();
        return;
    }
    RunSource source = runOfResults(resultsPath, results);
    // Disabled, the options still say those of the run.
    showOptions(source.options);
    // No editable run: the error is shown, history_ stays empty and nothing is re-checked.
    if (!source.run) {
        setStatus(QStringLiteral("Edits cannot be made here: %1").arg(source.error));
        refresh();
        return;
    }
    datedPath_ = source.datedPath;
    datedFile_ = std::move(source.datedFile);
    // The edits start from the run's dated series at the file's resolution.
    history_ = EditHistory(source.run->dated, source.resolution);
    // A width is typed in the file's steps, so the view shows what the file will
    // hold.
    width_->setDecimals(
        source.resolution > 0
            ? std::clamp(static_cast<int>(std::ceil(-std::log10(source.resolution) - 1e-9)), 0, 3)
            : 3);
    run_ = std::move(source.run);
    runOptions_ = run_->options;
    showOptions(runOptions_);
    setStatus(QStringLiteral("Reading the proposals of %1...")
                  .arg(QDir::toNativeSeparators(QFileInfo(datedPath_).fileName())));
    // A window opened only to read its report costs no analysis.
    initialPending_ = true;
    // Already shown, the first re-check starts now; otherwise showEvent starts it when the panel
    // appears.
    if (isVisible())
        showEvent(nullptr);
    else
        refresh();
}

// Called with nullptr from setRun, when there is no event to pass on. initialPending_ is cleared
// here and in startRecheck, so the first re-check runs once per run.
void EditPanel::showEvent(QShowEvent* event) {
    if (event)
        QWidget::showEvent(event);
    if (initialPending_ && run_ && !busy()) {
        initialPending_ = false;
        startRecheck(false, true);
    }
}

// other records a change of series before series_ is overwritten; finishRecheck clears series_ to
// force it true.
void EditPanel::setSeries(const QString& id) {
    const bool other = id != series_;
    series_ = id;
    if (const quendal::Series* s = currentSeries()) {
        // Signals are blocked while the range and value change, so narrowing the range sends no
        // year change. A year outside the new series is clamped: 2000 in a series of 1850-1990
        // becomes 1990.
        const QSignalBlocker block(year_);
        const int y = year_->value();
        year_->setRange(s->firstYear, s->lastYear());
        year_->setValue(std::clamp(y, s->firstYear, s->lastYear()));
    }
    refresh();
    // A series with a proposal: its year is the one to look at first.
    if (other && analysis_)
        for (const quendal::SeriesResult& r : analysis_->series)
            if (QString::fromStdString(r.id) == series_ && !r.proposals.empty())
                year_->setValue(r.proposals.front().year);
}

// Set from the view; 0 means the series is shown at its stated dates.
void EditPanel::setViewShift(int shift) {
    viewShift_ = shift;
    showShiftButton();
}

// Example: a view shift of +3 labels the button "Keep this position (+3 yr)", and -2 "(-2 yr)".
void EditPanel::showShiftButton() {
    const bool can = ready() && !busy() && currentSeries() != nullptr;
    // With the series moved in the view, the button keeps what is seen.
    shift_->setEnabled(can && viewShift_ == 0);
    shiftButton_->setText(viewShift_ == 0
                              ? QStringLiteral("S&hift series")
                              : QStringLiteral("&Keep this position (%1%2 yr)")
                                    .arg(viewShift_ > 0 ? QStringLiteral("+") : QString())
                                    .arg(viewShift_));
    shiftButton_->setToolTip(viewShift_ == 0
                                 ? QStringLiteral("Every date of the series moves by the years set")
                                 : QStringLiteral("The series is dated where the view shows it"));
}

void EditPanel::setYear(int year) {
    year_->setValue(year);
}

int EditPanel::year() const {
    return year_->value();
}

// Replays this series' done edits in order. Each mark is at its year when made, and every later
// edit moves the marks already made. Example: an insert at 1900, then a delete at 1950, leaves the
// mark at 1901 (1900 < 1950), still labelled "+1900". Shifts and joins add no mark of their own.
std::vector<std::pair<int, QString>> EditPanel::marksOf(const QString& id) const {
    std::vector<std::pair<int, QString>> marks;
    const std::string sid = id.toStdString();
    for (const DoneEdit& d : history_.done()) {
        if (d.edit.series != sid)
            continue;
        // A later edit moves the rings before it: a shift moves them all, an
        // insert moves those up to it one earlier, a delete one later.
        for (auto& [year, mark] : marks) {
            switch (d.edit.kind) {
            case SeriesEdit::Kind::Shift:
                year += d.edit.shift;
                break;
            case SeriesEdit::Kind::Insert:
                // The comparison counts as 0 or 1: with an insert at 1900, a mark at 1900 or
                // earlier moves to one year earlier, and a later one stays.
                year -= year <= d.edit.year;
                break;
            case SeriesEdit::Kind::Delete:
                year += year < d.edit.year;
                break;
            case SeriesEdit::Kind::Absent:
            case SeriesEdit::Kind::Join:
                break;
            }
        }
        switch (d.edit.kind) {
        case SeriesEdit::Kind::Insert:
            marks.emplace_back(d.edit.year, QStringLiteral("+%1").arg(d.edit.year));
            break;
        case SeriesEdit::Kind::Delete:
            marks.emplace_back(d.edit.year, QStringLiteral("-%1").arg(d.edit.year));
            break;
        case SeriesEdit::Kind::Absent:
            marks.emplace_back(d.edit.year, QStringLiteral("0 %1").arg(d.edit.year));
            break;
        case SeriesEdit::Kind::Join:
        case SeriesEdit::Kind::Shift:
            break;
        }
    }
    return marks;
}

QString EditPanel::status() const {
    return status_;
}

// Every status change emits changed, so listeners see the text at once.
void EditPanel::setStatus(const QString& text) {
    status_ = text;
    state_->setText(text);
    emit changed();
}

// nullptr when series_ is empty or names no series in the current, edited dated set; every edit
// control is then disabled.
const quendal::Series* EditPanel::currentSeries() const {
    const std::string id = series_.toStdString();
    for (const quendal::Series& s : history_.current().series)
        if (s.id == id)
            return &s;
    return nullptr;
}

QString EditPanel::edit(const SeriesEdit& e) {
    if (!ready())
        return status_;
    if (busy())
        return QStringLiteral("Wait for the re-check to finish");
    const double r = analysis_ ? seriesR(*analysis_, e.series) : quendal::kMissing;
    const std::string why = history_.apply(e, r, QDateTime::currentSecsSinceEpoch());
    if (!why.empty())
        return QString::fromStdString(why);
    const SeriesEdit& made = history_.done().back().edit;
    // The history may store another width than the one typed; the status then says so, with the
    // file's resolution.
    const QString rounded = made.value != e.value
                                ? QStringLiteral(" (%1 mm typed, rounded to the file's %2 mm)")
                                      .arg(e.value)
                                      .arg(history_.resolution())
                                : QString();
    setStatus(QStringLiteral("%1: %2%3; re-checking...")
                  .arg(QString::fromStdString(e.series), QString::fromStdString(made.describe()),
                       rounded));
    // A shift moves every date, so listeners learn of it before the re-check starts.
    if (e.kind == SeriesEdit::Kind::Shift)
        emit datesMoved(QString::fromStdString(e.series));
    startRecheck(true);
    return {};
}

// Rebuilds the offered edits of the series shown, in the order refresh listed them, so the row
// picks the same edit. A row past the end, or a series absent from the analysis, gives the
// "choose" message.
QString EditPanel::applyProposal(int row) {
    if (!analysis_ || row < 0)
        return QStringLiteral("Choose a proposal first");
    const std::string id = series_.toStdString();
    for (const quendal::SeriesResult& s : analysis_->series)
        if (s.id == id) {
            const auto offered = offeredEdits(s);
            if (row < static_cast<int>(offered.size()))
                return edit(offered[static_cast<size_t>(row)].second);
        }
    return QStringLiteral("Choose a proposal first");
}

QString EditPanel::undo() {
    if (busy())
        return QStringLiteral("Wait for the re-check to finish");
    if (!history_.undo())
        return QStringLiteral("Nothing to undo");
    // After undo, undone().back() is the edit just taken back.
    const SeriesEdit& undone = history_.undone().back().edit;
    setStatus(QStringLiteral("Undone: %1; re-checking...")
                  .arg(QString::fromStdString(undone.describe())));
    if (undone.kind == SeriesEdit::Kind::Shift)
        emit datesMoved(QString::fromStdString(undone.series));
    // afterEdit is false, so no r is recorded for the undone edit.
    startRecheck(false);
    return {};
}

QString EditPanel::redo() {
    if (busy())
        return QStringLiteral("Wait for the re-check to finish");
    if (!history_.redo())
        return QStringLiteral("Nothing to redo");
    const SeriesEdit& redone = history_.done().back().edit;
    setStatus(QStringLiteral("Redone: %1; re-checking...")
                  .arg(QString::fromStdString(redone.describe())));
    if (redone.kind == SeriesEdit::Kind::Shift)
        emit datesMoved(QString::fromStdString(redone.series));
    // afterEdit is true, so finishRecheck records the redone edit's new r.
    startRecheck(true);
    return {};
}

// The thread works on its own copy of the run, with the dated series replaced by the edited set.
// done is shared between the thread and the finished handler, so the result outlives whichever
// finishes first.
void EditPanel::startRecheck(bool afterEdit, bool initial) {
    initialPending_ = false;
    auto done = std::make_shared<Rechecked>();
    quendal::RunSetup run = *run_;
    run.dated = history_.current();
    // Undated series already joined to the dated set are left out of the undated ones, so none is
    // checked twice.
    if (run.undated) // those accepted are dated now
        std::erase_if(run.undated->series,
                      [this](const quendal::Series& s) { return history_.joined(s.id); });
    thread_ = QThread::create([run = std::move(run), done] { *done = recheck(run); });
    // thread_ is cleared before finishRecheck runs, since the handlers it triggers may start
    // another re-check, which sets thread_ anew.
    connect(thread_, &QThread::finished, this, [this, done, afterEdit, initial] {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
        finishRecheck(done, afterEdit, initial);
    });
    thread_->start();
    // Refreshes at once so the controls reflect the re-check now running.
    refresh();
}

// On failure the error is shown and the previous analysis_ is kept.
void EditPanel::finishRecheck(std::shared_ptr<Rechecked> done, bool afterEdit, bool initial) {
    const bool first = initial;
    if (!done->results) {
        setStatus(done->error);
        refresh();
        return;
    }
    analysis_ = std::make_shared<quendal::AnalysisResult>(std::move(done->analysis));
    // setLastR stores the new r on the last done edit, which is why its rAfter is read back from
    // history_ for the status line.
    if (afterEdit && !history_.done().empty()) {
        const DoneEdit& last = history_.done().back();
        history_.setLastR(seriesR(*analysis_, last.edit.series));
        setStatus(QStringLiteral("Re-checked after %1 of %2: r %3 -> %4")
                      .arg(QString::fromStdString(last.edit.describe()),
                           QString::fromStdString(last.edit.series), rText(last.rBefore),
                           rText(history_.done().back().rAfter)));
    } else if (first) {
        setStatus(QStringLiteral("Edits are made to a copy of %1; it is never changed unless "
                                 "you save over it.")
                      .arg(QFileInfo(datedPath_).fileName()));
    } else {
        setStatus(QStringLiteral("Re-checked."));
    }
    // The first re-check after setRun emits no rechecked; every later one does.
    if (!first)
        emit rechecked(*done->results);
    refresh();
    // Clearing series_ makes setSeries treat the same series as new, so the year jumps to its
    // first proposal.
    if (first) { // the series shown gets its proposals' year
        const QString id = series_;
        series_.clear();
        setSeries(id);
    }
}

// The proposals list is rebuilt on every call, and its current row goes back to 0 each time.
void EditPanel::refresh() {
    const bool can = ready() && !busy();
    const quendal::Series* s = currentSeries();
    for (QWidget* w : {static_cast<QWidget*>(insert_), static_cast<QWidget*>(delete_),
                       static_cast<QWidget*>(absent_), static_cast<QWidget*>(shiftButton_),
                       static_cast<QWidget*>(year_), static_cast<QWidget*>(fill_),
                       static_cast<QWidget*>(shift_)})
        w->setEnabled(can && s != nullptr);
    width_->setEnabled(can && s != nullptr && fill_->currentIndex() == 1);
    showShiftButton();
    outOfMaster_->setEnabled(can && s != nullptr);
    // Shown checked only for a series of the edited set that is out of the master.
    outOfMaster_->setChecked(s != nullptr && !inMaster(series_));
    undo_->setEnabled(can && history_.canUndo());
    redo_->setEnabled(can && history_.canRedo());
    save_->setEnabled(can && !history_.done().empty());
    for (QWidget* w : std::initializer_list<QWidget*>{segment_, lag_, spline_, ar_, log_, spearman_,
                                                      critical_, applyOptions_, runOptionsButton_})
        w->setEnabled(can);

    proposals_->clear();
    if (analysis_)
        for (const quendal::SeriesResult& r : analysis_->series)
            if (QString::fromStdString(r.id) == series_)
                for (const auto& [text, e] : offeredEdits(r))
                    proposals_->addItem(text);
    if (proposals_->count() > 0)
        proposals_->setCurrentRow(0);
    apply_->setEnabled(can && proposals_->count() > 0);

    edits_->clear();
    for (const DoneEdit& d : history_.done())
        edits_->addItem(QStringLiteral("%1: %2   r %3 -> %4")
                            .arg(QString::fromStdString(d.edit.series),
                                 QString::fromStdString(d.edit.describe()), rText(d.rBefore),
                                 rText(d.rAfter)));
    // Undone edits are listed after the done ones, the most recently undone first.
    for (auto it = history_.undone().rbegin(); it != history_.undone().rend(); ++it) {
        auto* item = new QListWidgetItem(QStringLiteral("(undone) %1: %2")
                                             .arg(QString::fromStdString(it->edit.series),
                                                  QString::fromStdString(it->edit.describe())),
                                         edits_);
        item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    emit changed();
}

// The options in use now, which Re-check may have changed; defaults when there is no run.
quendal::Options EditPanel::options() const {
    return run_ ? run_->options : quendal::Options();
}

// Only fills the boxes; run_ is left unchanged.
void EditPanel::showOptions(const quendal::Options& o) {
    segment_->setValue(o.segmentLength);
    lag_->setValue(o.lag);
    spline_->setValue(o.splineRigidity);
    ar_->setChecked(o.arModel);
    log_->setChecked(o.logTransform);
    spearman_->setChecked(o.spearman);
    critical_->setValue(o.criticalLevel);
}

// The bounds are checked in order, and the first failure is returned. With segments of 50 years
// the lag may be 1 to 25. The negated test also refuses a NaN critical level.
QString EditPanel::setOptions(const quendal::Options& o) {
    if (!ready())
        return status_;
    if (busy())
        return QStringLiteral("Wait for the re-check to finish");
    // The same bounds as the program's questions.
    if (o.segmentLength < 10 || o.segmentLength > 1000)
        return QStringLiteral("A segment is 10 to 1000 years long");
    if (o.lag < 1 || o.lag > o.segmentLength / 2)
        return QStringLiteral("The lag is 1 to %1 years (half the segment)")
            .arg(o.segmentLength / 2);
    if (!(o.criticalLevel >= 0 && o.criticalLevel < 1))
        return QStringLiteral("The critical level is 0 to below 1");
    // runOptions_ stays as read, for "As the run" and for settingsChanged when saving.
    run_->options = o;
    showOptions(o);
    setStatus(QStringLiteral("Re-checking with segments of %1 years lagged %2, spline %3, %4...")
                  .arg(o.segmentLength)
                  .arg(o.lag)
                  .arg(QString::fromStdString(quendal::describeSpline(o.splineRigidity)),
                       QString::fromStdString(quendal::describeCritical(o))));
    startRecheck(false);
    return {};
}

// Joins the undated series of that id to the dated set, from year first. The next re-check leaves
// it out of the undated series because history_.joined now reports it.
QString EditPanel::accept(const QString& id, int first) {
    if (!ready())
        return status_;
    if (busy())
        return QStringLiteral("Wait for the re-check to finish");
    if (!run_->undated)
        return QStringLiteral("There are no undated series");
    const std::string sid = id.toStdString();
    for (const quendal::Series& s : run_->undated->series)
        if (s.id == sid) {
            const std::string why = history_.join(s, first, QDateTime::currentSecsSinceEpoch());
            if (!why.empty())
                return QString::fromStdString(why);
            setStatus(
                QStringLiteral("%1 accepted as dated from %2; re-checking...").arg(id).arg(first));
            startRecheck(true);
            return {};
        }
    return QStringLiteral("There is no undated series %1").arg(id);
}

// Without a run every series counts as in the master.
bool EditPanel::inMaster(const QString& id) const {
    if (!run_)
        return true;
    const std::string sid = id.toStdString();
    return std::find(run_->outOfMaster.begin(), run_->outOfMaster.end(), sid) ==
           run_->outOfMaster.end();
}

// Only a series of the current, edited dated set can be moved. Asking for the state it already has
// returns an empty string and starts no re-check.
QString EditPanel::setInMaster(const QString& id, bool in) {
    if (!ready())
        return status_;
    if (busy())
        return QStringLiteral("Wait for the re-check to finish");
    const std::string sid = id.toStdString();
    bool dated = false;
    for (const quendal::Series& s : history_.current().series)
        dated = dated || s.id == sid;
    if (!dated)
        return QStringLiteral("There is no dated series %1").arg(id);
    if (in == inMaster(id))
        return {};
    auto& out = run_->outOfMaster;
    // Bringing a series back removes every entry of its id from outOfMaster.
    if (in)
        out.erase(std::remove(out.begin(), out.end(), sid), out.end());
    else
        out.push_back(sid);
    setStatus(in ? QStringLiteral("%1 back in the master; re-checking...").arg(id)
                 : QStringLiteral("%1 left out of the master; re-checking...").arg(id));
    startRecheck(false);
    return {};
}

// Both flags are reset on every call; they describe only this save, for askSave.
QString EditPanel::saveAs(const QString& path) {
    if (!ready())
        return status_;
    lastSaveChangedOnDisk_ = lastSaveMayGoElsewhere_ = false;
    const SaveOutcome out = saveEditedSet(
        path, datedFile_, history_, settingsChanged(runOptions_, run_->options, run_->outOfMaster));
    if (!out.error.isEmpty()) {
        // The edits stay unsaved: the window still asks before it closes.
        lastSaveChangedOnDisk_ = out.changedOnDisk;
        lastSaveMayGoElsewhere_ = out.changedOnDisk || out.writeFailed;
        setStatus(out.error);
        return out.error;
    }
    // Only a full save marks the history saved, so mayClose stops asking.
    history_.markSaved();
    setStatus(QStringLiteral("Saved %1%2; the edits are listed in %3%4.")
                  .arg(QDir::toNativeSeparators(path),
                       out.backup.isEmpty()
                           ? QString()
                           : QStringLiteral(" (the file it replaced is kept as %1)")
                                 .arg(QFileInfo(out.backup).fileName()),
                       QFileInfo(out.log).fileName(),
                       out.foreignLog.isEmpty()
                           ? QString()
                           : QStringLiteral(" (%1 is not an edit log of this view and was kept)")
                                 .arg(QFileInfo(out.foreignLog).fileName())));
    refresh();
    return {};
}

// Keeps the file's suffix and adds "-edited" to the base name. Example: "oak.rwl" gives
// "oak-edited.rwl", then "oak-edited-2.rwl", "-3" and so on while those exist. completeBaseName
// keeps "a.b" of "a.b.rwl", and a name without a suffix gets no dot.
QString EditPanel::suggestedSavePath() const {
    const QFileInfo info(datedPath_);
    // The layout is the one read: so is the file's ending.
    const QString ending = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString suggested =
        info.dir().filePath(info.completeBaseName() + QStringLiteral("-edited") + ending);
    for (int n = 2; QFileInfo::exists(suggested); ++n)
        suggested = info.dir().filePath(info.completeBaseName() +
                                        QStringLiteral("-edited-%1").arg(n) + ending);
    return suggested;
}

void EditPanel::askSave() {
    if (!ready())
        return;
    QString path = askSavePath(window(), suggestedSavePath());
    // An empty path means the user cancelled. The loop goes on only while saving fails and the
    // failure allows another name, and it stops when the user declines.
    while (!path.isEmpty() && !saveAs(path).isEmpty() && lastSaveMayGoElsewhere_) {
        // Not saved: the reason, and another name offered (a file changed on
        // disk is never saved over; a full disk may have room elsewhere).
        const QString text =
            lastSaveChangedOnDisk_
                ? QStringLiteral("%1 was changed on disk since it was read, so your edits were "
                                 "not saved over it.\n\nSave them under another name?")
                      .arg(QFileInfo(datedPath_).fileName())
                : QStringLiteral("%1\n\nSave the edits under another name?").arg(status_);
        if (!askSaveElsewhere(window(), text))
            return;
        path = askSavePath(window(), suggestedSavePath());
    }
}

// After Save, the panel may close only if the save really succeeded.
bool EditPanel::mayClose() {
    if (!unsaved())
        return true;
    switch (askUnsaved(window(), QString::fromStdString(history_.unsavedText(
                                     QFileInfo(datedPath_).fileName().toStdString())))) {
    case Unsaved::Save:
        askSave();
        return !unsaved();
    case Unsaved::Discard:
        return true;
    case Unsaved::Cancel:
        return false;
    }
    // Reached only by a value outside the three cases, and then closing is refused.
    return false;
}

} // namespace viewer
