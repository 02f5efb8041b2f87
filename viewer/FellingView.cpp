/*
 * Builds and draws the felling years of a run's series: every series that counts its sapwood or
 * keeps its waney edge gets an estimate under the chosen sapwood model, and the series ticked as
 * felled together get a combined estimate. fellingPicture() gathers the rows and the group from
 * the results. FellingChart paints that picture, one row per estimate under a group row.
 * FellingView holds the model choice, the group's check list, the chart and a text summary, and
 * rebuilds the picture after each change. The chart keeps only a pointer to the view's picture_,
 * so refresh() replaces picture_ and then hands the pointer over again.
 */
#include "FellingView.h"

#include "Results.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// Years whose probability is below this are left out of the drawn span.
constexpr double kDrawnFloor = 1e-4;

// The first position a run ranks first for an undated series.
const Candidate* bestCandidate(const Results& r, const QString& id) {
    for (const Undated& u : r.undated)
        if (u.id == id) {
            const Candidate* best = nullptr;
            // Starts from the first candidate and moves only to one with a positive rank below the
            // best so far: ranks 3, 1, 2 give the one ranked 1. It returns null when the undated
            // series has no candidates; the loop's end returns null when no undated series has the
            // id.
            for (const Candidate& c : u.candidates)
                if (!best || (c.rank > 0 && c.rank < best->rank))
                    best = &c;
            return best;
        }
    return nullptr;
}

// A series with neither gives no felling estimate, so it gets no row, no tick and no place in the
// default group.
bool tellsEnd(const SeriesEntry& s) {
    return s.sapwood.has_value() || s.waneyEdge;
}

QString estimateText(const FellingRow& row, const quendal::SapwoodModel& m) {
    // The season of the waney edge is passed along, so the text can name the season as well as the
    // year.
    return fromStd(quendal::fellingText(row.estimate, m, row.end.season));
}

} // namespace

QStringList defaultFellingGroup(const Results& results) {
    // Undated series are left out, so at first only series at their own dates are combined; the
    // user may tick undated ones later.
    QStringList ids;
    for (const SeriesEntry& s : results.series)
        if (s.dated && tellsEnd(s))
            ids << s.id;
    return ids;
}

FellingPicture fellingPicture(const Results& results, const quendal::SapwoodModel& model,
                              const QStringList& inGroup) {
    FellingPicture p;
    // Two passes over the same list put all dated rows before all undated ones, each kept in the
    // results' order.
    for (const bool dated : {true, false})
        for (const SeriesEntry& s : results.series) {
            if (s.dated != dated || !tellsEnd(s))
                continue;
            FellingRow row;
            row.id = s.id;
            row.dated = dated;
            row.first = s.first;
            int last = s.last;
            // An undated series is placed at its best-ranked candidate, and its last ring comes
            // from there; one with no candidate is dropped without a row.
            if (!dated) {
                const Candidate* c = bestCandidate(results, s.id);
                if (!c)
                    continue;
                row.first = c->first;
                last = c->last;
            }
            row.end = quendal::TimberEnd(s.id.toStdString(), last, s.sapwood, s.waneyEdge,
                                         s.waneyEdgeSeason.toStdString());
            row.estimate = quendal::estimateFelling(row.end, model);
            // inGroup runs parallel to rows by index, so the chart can test row i against it; ids
            // are matched exactly.
            p.inGroup.push_back(inGroup.contains(s.id));
            p.rows.push_back(std::move(row));
        }
    std::vector<quendal::TimberEnd> group;
    for (size_t i = 0; i < p.rows.size(); ++i)
        if (p.inGroup[i]) {
            group.push_back(p.rows[i].end);
            p.groupRows.push_back(i);
        }
    // A group needs at least two ticked rows: with one or none, p.group stays empty and the chart
    // draws no group row. groupRows keeps the row index of each group entry in the same order.
    if (group.size() > 1)
        p.group = quendal::combineFelling(group, model);
    return p;
}

FellingChart::FellingChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fellingChart"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setMinimumHeight(120);
}

void FellingChart::setPicture(const FellingPicture* picture, QString empty) {
    picture_ = picture;
    empty_ = std::move(empty);
    // updateGeometry() is needed because sizeHint() grows with the number of rows.
    updateGeometry();
    update();
}

QSize FellingChart::sizeHint() const {
    // One row is always added for the group, whether or not there is one. For example, 4 rows at a
    // font height of 15 give (5 + 2) * 15 * 3 = 315 pixels.
    const int rows = picture_ ? static_cast<int>(picture_->rows.size()) + 1 : 1;
    return {600, (rows + 2) * fontMetrics().height() * 3};
}

void FellingChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(font());
    const QColor text = palette().color(QPalette::Text);
    // No picture or no rows: only the empty_ message is drawn, centred and wrapped.
    if (!picture_ || picture_->rows.empty()) {
        painter.setPen(text);
        painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                         empty_);
        return;
    }
    const FellingPicture& p = *picture_;
    // The years drawn: every interval and every year of noticeable probability.
    int from = p.rows.front().end.lastRing, to = from;
    auto take = [&](int year) {
        from = std::min(from, year);
        to = std::max(to, year);
    };
    auto takeCurve = [&](int first, const std::vector<double>& prob) {
        for (size_t k = 0; k < prob.size(); ++k)
            if (prob[k] >= kDrawnFloor)
                take(first + static_cast<int>(k));
    };
    // With a group, its years: a series dated far from it is named, not drawn.
    for (size_t i = 0; i < p.rows.size(); ++i) {
        const FellingRow& r = p.rows[i];
        // When a group exists, unticked rows do not widen the span. Such a row dated far away then
        // falls outside it, and drawRow writes "outside the years shown" for it.
        if (p.group && !p.inGroup[i])
            continue;
        take(r.end.lastRing);
        take(r.estimate.interval.from);
        take(r.estimate.interval.to);
        takeCurve(r.estimate.firstYear, r.estimate.probability);
    }
    if (p.group)
        takeCurve(p.group->firstYear, p.group->probability);
    // The 8 years on the right leave room for the arrowheads of open-ended bars.
    from -= 3;
    to += 8; // room for the arrows of "in or after"

    // The group's name comes first, so names[i] is the label of drawn row i, counting the group
    // row.
    QStringList names;
    if (p.group)
        names << QStringLiteral("Felled together");
    for (const FellingRow& r : p.rows)
        names << (r.dated ? r.id : r.id + QStringLiteral(" (undated)"));
    double nameWidth = 0;
    for (const QString& n : names)
        nameWidth = std::max(nameWidth, fm.horizontalAdvance(n));
    const double pad = fm.height() * 0.6;
    // The names take the left column. The bottom keeps 1.8 font heights for the year labels.
    const QRectF plot(nameWidth + 2 * pad, pad, width() - nameWidth - 3 * pad,
                      height() - 2 * pad - 1.8 * fm.height());
    const int rows = static_cast<int>(names.size());
    const double rowHeight = plot.height() / std::max(1, rows);
    // For example, 1690 to 1740 is 51 years; on a plot 510 pixels wide that gives 10 pixels a
    // year. x() returns the middle of a year's cell.
    const double perYear = plot.width() / std::max(1, to - from + 1);
    auto x = [&](double year) { return plot.left() + (year - from + 0.5) * perYear; };

    // Years: a line every 5 or 10 or more, labelled where they fit.
    const QColor grid = palette().color(QPalette::Mid);
    // The smallest step whose spacing fits a five-digit label. At 10 pixels a year with a 40-pixel
    // label, 2 gives 20 (too narrow) and 5 gives 50, so the step is 5.
    int step = 1;
    for (int s : {1, 2, 5, 10, 20, 25, 50, 100, 200, 500})
        if (s * perYear >= fm.horizontalAdvance(QStringLiteral("00000"))) {
            step = s;
            break;
        }
    painter.setPen(QPen(grid, 0));
    // The loop starts at the multiple of step at or below from, and any year before from is
    // skipped.
    for (int y = (from / step) * step; y <= to; y += step) {
        if (y < from)
            continue;
        painter.setPen(QPen(grid, 0, Qt::DotLine));
        painter.drawLine(QPointF(x(y), plot.top()), QPointF(x(y), plot.bottom()));
        painter.setPen(text);
        const QString label = QString::number(y);
        // A label that would run past the widget's right edge is dropped, but its grid line stays.
        if (x(y) + fm.horizontalAdvance(label) / 2 > width())
            continue;
        painter.drawText(
            QPointF(x(y) - fm.horizontalAdvance(label) / 2, plot.bottom() + fm.ascent() + pad / 2),
            label);
    }

    const QColor seriesFill(70, 130, 180, 110), seriesLine(40, 90, 140);
    const QColor groupFill(178, 34, 34, 90), groupLine(150, 20, 20);
    const QColor outlier(200, 30, 30);
    // One row: the curve scaled to the row, the interval as a bar below it.
    auto drawRow = [&](int row, const QString& name, int first, const std::vector<double>& prob,
                       const quendal::DensityInterval& interval, bool exact, bool after,
                       bool isOutlier, QColor fill, QColor line) {
        // Within a row, the curve fills from 12% below the top down to the base line. The base
        // line sits 0.7 font heights above the row's bottom, and the interval bar lies 0.35 font
        // heights below it.
        const double top = plot.top() + row * rowHeight;
        const double base = top + rowHeight - fm.height() * 0.7;
        const double curveTop = top + rowHeight * 0.12;
        painter.setPen(isOutlier ? outlier : text);
        painter.drawText(QRectF(pad, top, nameWidth + pad, rowHeight - fm.height() * 0.3),
                         Qt::AlignLeft | Qt::AlignBottom, name);
        painter.setPen(QPen(grid, 0));
        painter.drawLine(QPointF(plot.left(), base), QPointF(plot.right(), base));
        const double barY = base + fm.height() * 0.35;
        QPen barPen(line, std::max(2.0, fm.height() * 0.18));
        barPen.setCapStyle(Qt::FlatCap);
        // An open interval is drawn without a curve: a bar from its first year to the plot's right
        // edge, an arrowhead there and a short tick where it starts.
        if (after) {
            painter.setPen(barPen);
            const double x0 = x(interval.from) - perYear / 2, x1 = plot.right();
            painter.drawLine(QPointF(x0, barY), QPointF(x1 - fm.height() * 0.4, barY));
            QPainterPath arrow;
            arrow.moveTo(x1, barY);
            arrow.lineTo(x1 - fm.height() * 0.6, barY - fm.height() * 0.3);
            arrow.lineTo(x1 - fm.height() * 0.6, barY + fm.height() * 0.3);
            arrow.closeSubpath();
            painter.fillPath(arrow, line);
            painter.setPen(QPen(line, 0));
            painter.drawLine(QPointF(x0, barY - fm.height() * 0.3),
                             QPointF(x0, barY + fm.height() * 0.3));
            return;
        }
        double most = 0;
        for (double v : prob)
            most = std::max(most, v);
        // An exact year shows only its first year, so a row is "outside" when that year is not
        // within from..to.
        const int shownTo = exact ? interval.from : after ? interval.from : interval.to;
        if (interval.from > to || shownTo < from) {
            painter.setPen(isOutlier ? outlier : text);
            painter.drawText(
                QRectF(plot.left() + pad, top, plot.width() - pad, base - top),
                Qt::AlignLeft | Qt::AlignBottom,
                QStringLiteral("felled %1: outside the years shown")
                    .arg(exact || after
                             ? QString::number(interval.from)
                             : QStringLiteral("%1-%2").arg(interval.from).arg(interval.to)));
            return;
        }
        // The years of noticeable probability only: the tail runs on for a century.
        size_t lo = 0, hi = prob.size();
        while (lo < hi && prob[lo] < kDrawnFloor)
            ++lo;
        while (hi > lo && prob[hi - 1] < kDrawnFloor)
            --hi;
        // Heights are scaled to the most probable year, which reaches curveTop. Exact estimates
        // get a column below instead of a curve.
        if (most > 0 && !exact && lo < hi) {
            // Steps of one year: each year's probability as a bar of its width.
            QPainterPath curve;
            curve.moveTo(x(first + static_cast<int>(lo)) - perYear / 2, base);
            for (size_t k = lo; k < hi; ++k) {
                const double h = (base - curveTop) * prob[k] / most;
                const double cx = x(first + static_cast<int>(k));
                curve.lineTo(cx - perYear / 2, base - h);
                curve.lineTo(cx + perYear / 2, base - h);
            }
            curve.lineTo(x(first + static_cast<int>(hi) - 1) + perYear / 2, base);
            curve.closeSubpath();
            painter.fillPath(curve, fill);
            painter.setPen(QPen(line, 1.2));
            painter.drawPath(curve);
        }
        if (exact) {
            const double cx = x(interval.from);
            // The column is at least 3 pixels wide, so it stays visible when a year is narrower
            // than that.
            painter.fillRect(QRectF(cx - std::max(perYear, 3.0) / 2, curveTop,
                                    std::max(perYear, 3.0), base - curveTop),
                             line);
        }
        // Each interval bar spans whole years, from the left edge of its first cell to the right
        // edge of its last.
        painter.setPen(barPen);
        painter.drawLine(QPointF(x(interval.from) - perYear / 2, barY),
                         QPointF(x(interval.to) + perYear / 2, barY));
    };

    // The clip ends at the plot's right edge, so curves and bars of out-of-span years do not spill
    // into the right margin.
    painter.setClipRect(QRectF(0, 0, plot.right() + 1, height()));
    int row = 0;
    if (p.group) {
        const quendal::GroupFelling& g = *p.group;
        // Only a Combined or Exact group has a curve or column. For the other outcomes the
        // interval is drawn as a bar, open-ended only for OnlyAfter, and the name is always in the
        // outlier colour.
        const bool dated = g.outcome == quendal::GroupFelling::Outcome::Combined ||
                           g.outcome == quendal::GroupFelling::Outcome::Exact;
        if (dated)
            drawRow(row, names[0], g.firstYear, g.probability, g.interval,
                    g.outcome == quendal::GroupFelling::Outcome::Exact, false, !g.agrees(),
                    groupFill, groupLine);
        else
            drawRow(row, names[0], 0, {}, g.interval, false,
                    g.outcome == quendal::GroupFelling::Outcome::OnlyAfter, true, groupFill,
                    groupLine);
        ++row;
    }
    for (const FellingRow& r : p.rows) {
        // A series row is drawn in red when the group lists its id among its outliers.
        const bool isOutlier =
            p.group && std::find(p.group->outliers.begin(), p.group->outliers.end(), r.end.id) !=
                           p.group->outliers.end();
        const auto kind = r.estimate.kind;
        // row counts the group row too, so names[row] is this series' label. After and Beyond are
        // both drawn open-ended.
        drawRow(row, names[row], r.estimate.firstYear, r.estimate.probability, r.estimate.interval,
                kind == quendal::FellingEstimate::Kind::Exact,
                kind == quendal::FellingEstimate::Kind::After ||
                    kind == quendal::FellingEstimate::Kind::Beyond,
                isOutlier, seriesFill, seriesLine);
        ++row;
    }
}

FellingView::FellingView(QWidget* parent) : QWidget(parent) {
    dataSet_ = new QComboBox(this);
    dataSet_->setObjectName(QStringLiteral("fellingDataSet"));
    // Each published count set is stored with its name as item data. The final "Counts file..."
    // item has empty data, which makes the activated handler open a file dialog.
    for (const quendal::SapwoodCounts& c : quendal::publishedSapwoodCounts())
        dataSet_->addItem(fromStd(c.name), fromStd(c.name));
    dataSet_->addItem(QStringLiteral("Counts file..."), QString());
    distribution_ = new QComboBox(this);
    distribution_->setObjectName(QStringLiteral("fellingDistribution"));
    for (const char* d : {"lognormal", "normal", "weibull", "gamma"})
        distribution_->addItem(QLatin1String(d));
    modelText_ = new QLabel(this);
    modelText_->setObjectName(QStringLiteral("fellingModel"));
    group_ = new QListWidget(this);
    group_->setObjectName(QStringLiteral("fellingGroup"));
    group_->setToolTip(QStringLiteral("The series taken as felled together"));
    chart_ = new FellingChart(this);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("fellingSummary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Sapwood data:"), this));
    bar->addWidget(dataSet_);
    bar->addWidget(new QLabel(QStringLiteral("Model:"), this));
    bar->addWidget(distribution_);
    bar->addWidget(modelText_, 1);
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("Felled together:"), left));
    leftLayout->addWidget(group_);
    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(chart_);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);
    layout->addWidget(summary_);

    // The starting model comes from the environment. chooseModel() then sets both combos to match
    // it and draws the first picture.
    model_ = quendal::sapwoodModelFromEnvironment(nullptr);
    chooseModel(fromStd(model_.dataSet), QLatin1String(distributionName(model_.distribution)));
    connect(dataSet_, &QComboBox::activated, this, [this](int index) {
        QString data = dataSet_->itemData(index).toString();
        // When a file is asked for and the dialog is cancelled, chooseModel() is called again with
        // the current model, which puts the combo back on the current data set.
        if (data.isEmpty()) {
            data = QFileDialog::getOpenFileName(
                this, QStringLiteral("Choose a file of sapwood counts"), {},
                QStringLiteral("Counts (*.csv *.txt);;All files (*)"));
            if (data.isEmpty()) {
                chooseModel(fromStd(model_.dataSet), distribution_->currentText());
                return;
            }
        }
        chooseModel(data, distribution_->currentText());
    });
    connect(distribution_, &QComboBox::activated, this, [this](int) {
        const QString data = dataSet_->currentData().toString();
        // When "Counts file..." is the current item, a change of distribution reuses the file last
        // loaded, so the user is not asked for it again.
        chooseModel(data.isEmpty() ? modelFile_ : data, distribution_->currentText());
    });
    // listSeries() blocks this signal while it fills the list, so only the user's ticks trigger a
    // refresh.
    connect(group_, &QListWidget::itemChanged, this, [this] { refresh(); });
}

bool FellingView::chooseModel(const QString& data, const QString& distribution) {
    try {
        // If this throws, model_ keeps the previous model and the error text goes into the
        // summary. The function then returns false.
        model_ = quendal::sapwoodModelFor(data.toStdString(), distribution.toStdString());
        modelProblem_.clear();
        // The file path is remembered only for a data set that is not one of the published names.
        if (dataSet_->findText(fromStd(model_.dataSet)) < 0)
            modelFile_ = data;
    } catch (const std::exception& e) {
        modelProblem_ = QString::fromStdString(e.what());
    }
    // Signals are blocked so that setting the combos to follow model_ does not run the model
    // choice again.
    const QSignalBlocker a(dataSet_), b(distribution_);
    const int i = dataSet_->findText(fromStd(model_.dataSet));
    if (i >= 0) {
        dataSet_->setCurrentIndex(i);
    } else {
        // A model read from a file selects the last item, "Counts file...".
        dataSet_->setCurrentIndex(dataSet_->count() - 1);
    }
    distribution_->setCurrentText(QLatin1String(distributionName(model_.distribution)));
    const quendal::DensityInterval band = quendal::sapwoodInterval(model_);
    modelText_->setText(QStringLiteral("%1; %2-%3 sapwood rings in 95.4% of the trees")
                            .arg(fromStd(model_.dataSet + ": " + model_.describe()))
                            .arg(band.from)
                            .arg(band.to));
    refresh();
    return modelProblem_.isEmpty();
}

void FellingView::setResults(const Results* results) {
    // Only the pointer is kept, so the results must outlive this view's use of them. Relisting
    // resets the ticks to the default group.
    results_ = results;
    listSeries();
    refresh();
}

void FellingView::listSeries() {
    const QSignalBlocker block(group_);
    group_->clear();
    if (!results_)
        return;
    const QStringList chosen = defaultFellingGroup(*results_);
    for (const SeriesEntry& s : results_->series) {
        if (!s.sapwood && !s.waneyEdge)
            continue;
        auto* item = new QListWidgetItem(s.dated ? s.id : s.id + QStringLiteral(" (undated)"));
        // The bare id goes in the item data because the item's text may carry " (undated)".
        // refresh() reads the ids from there.
        item->setData(Qt::UserRole, s.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen.contains(s.id) ? Qt::Checked : Qt::Unchecked);
        group_->addItem(item);
    }
}

void FellingView::refresh() {
    QStringList chosen;
    for (int i = 0; i < group_->count(); ++i)
        if (group_->item(i)->checkState() == Qt::Checked)
            chosen << group_->item(i)->data(Qt::UserRole).toString();
    // With no results, the picture is empty and the chart shows the message below.
    picture_ = results_ ? fellingPicture(*results_, model_, chosen) : FellingPicture{};
    chart_->setPicture(&picture_,
                       QStringLiteral("No series of this run counts its sapwood or keeps its "
                                      "waney edge (Heidelberg keys SapWoodRings and WaldKante)."));
    summary_->setText(summary());
}

QString FellingView::summary() const {
    QStringList lines;
    // A model that failed to load is reported first, above the series lines.
    if (!modelProblem_.isEmpty())
        lines << modelProblem_;
    for (const FellingRow& r : picture_.rows)
        lines << QStringLiteral("%1: %2 %3: %4")
                     .arg(r.id,
                          QStringLiteral("%1%2-%3")
                              .arg(r.dated ? QString() : QStringLiteral("at its best position "))
                              .arg(r.first)
                              .arg(r.end.lastRing),
                          fromStd(quendal::timberEndText(r.end)), estimateText(r, model_));
    if (picture_.group) {
        const quendal::GroupFelling& g = *picture_.group;
        using O = quendal::GroupFelling::Outcome;
        QString line = QStringLiteral("Felled together: ");
        switch (g.outcome) {
        case O::Combined:
            line += QStringLiteral("%1-%2 (%3%)")
                        .arg(g.interval.from)
                        .arg(g.interval.to)
                        .arg(100 * g.interval.mass, 0, 'f', 1);
            break;
        case O::Exact:
            line += QStringLiteral("%1 (waney edge)").arg(g.interval.from);
            break;
        case O::OnlyAfter:
            line += QStringLiteral("in or after %1").arg(g.interval.from);
            break;
        case O::SeveralExact:
            line += QStringLiteral("waney edges of different years");
            break;
        case O::CannotCombine:
            line += QStringLiteral("the intervals share no year");
            break;
        }
        // The agreement index is added only when it is a number, not NaN.
        if (!std::isnan(g.overallAgreement))
            line += QStringLiteral("; agreement index %1% (at least %2% needed)")
                        .arg(g.overallAgreement, 0, 'f', 1)
                        .arg(quendal::kAgreementThreshold, 0, 'f', 0);
        if (g.agrees()) {
            line += QStringLiteral(": they can share one felling year.");
        } else {
            line += QStringLiteral(": they cannot share one felling year");
            if (!g.outliers.empty()) {
                QStringList ids;
                for (const std::string& id : g.outliers)
                    ids << fromStd(id);
                // The verb follows the number of outliers: "does" for one, "do" for several.
                line += QStringLiteral(" (%1 %2 not agree with the others)")
                            .arg(ids.join(QStringLiteral(", ")),
                                 ids.size() == 1 ? QStringLiteral("does") : QStringLiteral("do"));
            }
            line += QLatin1Char('.');
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace viewer
