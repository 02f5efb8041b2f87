#include "GraphViews.h"

#include "GraphExport.h"
#include "ShiftModel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <cmath>

namespace viewer {

// ---- GraphView -------------------------------------------------------------------------

QString GraphView::exportTo(const QString& path) const {
    return exportGraph(path, size(), graphTitle(),
                       [this](QPainter& p, const QRectF& area) { paintGraph(p, area); });
}

void GraphView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    paintGraph(painter, QRectF(rect()));
}

// ---- RowsView ------------------------------------------------------------------------

RowsView::RowsView(QWidget* parent) : GraphView(parent) {
    setFocusPolicy(Qt::StrongFocus);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName(QStringLiteral("rows"));
    bar_->hide();
    connect(bar_, &QScrollBar::valueChanged, this, &RowsView::setFirstRow);
}

int RowsView::barWidth() const {
    return windowAt(QRectF(rect()), 0).showsAll()
               ? 0
               : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

QRectF RowsView::graphArea() const {
    // From the size alone: a view not yet shown has had no resize event.
    QRectF area(rect());
    area.setWidth(std::max(0, width() - barWidth()));
    return area;
}

void RowsView::placeBar() {
    const int extent = barWidth();
    bar_->setHidden(extent == 0);
    if (extent > 0) {
        bar_->setGeometry(width() - extent, 0, extent, height());
        const RowWindow w = windowAt(graphArea(), 0);
        const QSignalBlocker blocker(bar_);
        bar_->setRange(0, std::max(0, w.total - w.shown));
        bar_->setPageStep(std::max(1, w.shown));
        bar_->setSingleStep(1);
    }
    setFirstRow(firstRow_);
}

void RowsView::rowsChanged() {
    placeBar();
    update();
}

void RowsView::setFirstRow(int row) {
    const RowWindow w = windowAt(graphArea(), 0);
    row = std::clamp(row, 0, std::max(0, w.total - w.shown));
    if (bar_->value() != row) {
        const QSignalBlocker blocker(bar_);
        bar_->setValue(row);
    }
    if (row != firstRow_) {
        firstRow_ = row;
        update();
    }
}

void RowsView::showRow(int row) {
    const RowWindow w = rowWindow();
    if (row < w.first)
        setFirstRow(row);
    else if (row >= w.first + w.shown)
        setFirstRow(row - w.shown + 1);
}

bool RowsView::jumpByOverview(QPointF point) {
    const RowWindow w = rowWindow();
    const std::optional<int> row = w.overviewRowAt(point);
    if (!row)
        return false;
    setFirstRow(*row - w.shown / 2);
    return true;
}

void RowsView::paintGraph(QPainter& painter, const QRectF& area) const {
    paintRows(painter, area, firstRow_);
}

void RowsView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    paintRows(painter, graphArea(), firstRow_);
}

QSize RowsView::exportSize() const {
    const QSize shown = graphArea().size().toSize();
    return {shown.width(), static_cast<int>(std::ceil(heightForAll(shown.height())))};
}

std::vector<int> RowsView::exportPages() const {
    const QRectF page(QPointF(0, 0), graphArea().size());
    return pageStarts(windowAt(page, 0).total, [&](int first) { return windowAt(page, first); });
}

QString RowsView::exportTo(const QString& path) const {
    // A PDF viewer takes pages of at most 200 inches: a PDF is paged, a PNG or
    // SVG is one tall picture.
    if (graphFormatFor(path) == GraphFormat::Pdf) {
        const std::vector<int> pages = exportPages();
        return exportGraphPages(path, graphArea().size().toSize(), static_cast<int>(pages.size()),
                                graphTitle(), [&](QPainter& p, const QRectF& area, int page) {
                                    paintRows(p, area, pages[static_cast<size_t>(page)]);
                                });
    }
    return exportGraph(path, exportSize(), graphTitle(),
                       [this](QPainter& p, const QRectF& area) { paintRows(p, area, 0); });
}

void RowsView::resizeEvent(QResizeEvent* event) {
    GraphView::resizeEvent(event);
    placeBar();
}

void RowsView::wheelEvent(QWheelEvent* event) {
    // Three rows a notch, as lists scroll.
    wheelRows_ -= event->angleDelta().y() / 40.0;
    const int rows = static_cast<int>(wheelRows_);
    wheelRows_ -= rows;
    if (rows != 0)
        setFirstRow(firstRow_ + rows);
    event->accept();
}

void RowsView::keyPressEvent(QKeyEvent* event) {
    const RowWindow w = rowWindow();
    switch (event->key()) {
    case Qt::Key_Up:
        setFirstRow(firstRow_ - 1);
        break;
    case Qt::Key_Down:
        setFirstRow(firstRow_ + 1);
        break;
    case Qt::Key_PageUp:
        setFirstRow(firstRow_ - std::max(1, w.shown - 1));
        break;
    case Qt::Key_PageDown:
        setFirstRow(firstRow_ + std::max(1, w.shown - 1));
        break;
    case Qt::Key_Home:
        setFirstRow(0);
        break;
    case Qt::Key_End:
        setFirstRow(w.total);
        break;
    default:
        GraphView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void RowsView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        jumpByOverview(event->position());
}

void RowsView::mouseMoveEvent(QMouseEvent* event) {
    // Dragging along the strip scrolls with it.
    if (event->buttons() & Qt::LeftButton)
        jumpByOverview(event->position());
    const QString tip = overviewTipAt(event->position());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), tip, this);
}

QString RowsView::overviewTipAt(QPointF point) const {
    const RowWindow w = rowWindow();
    const std::optional<int> row = w.overviewRowAt(point);
    if (!row)
        return {};
    return QStringLiteral("%1, series %2 of %3: click to go there")
        .arg(rowName(*row))
        .arg(*row + 1)
        .arg(w.total);
}

// ---- SegmentsView ----------------------------------------------------------------------

SegmentsView::SegmentsView(QWidget* parent) : RowsView(parent) {
    setMouseTracking(true);
    setMinimumSize(400, 240);
}

void SegmentsView::setResults(const Results* results) {
    results_ = results;
    grid_ = results ? segmentGrid(*results) : SegmentGrid{};
    hovered_.reset();
    rowsChanged();
}

RowWindow SegmentsView::windowAt(const QRectF& area, int firstRow) const {
    return segmentsGeometry(grid_, area, firstRow).window;
}

double SegmentsView::heightForAll(double height) const {
    return segmentsHeightForAll(grid_, height);
}

void SegmentsView::paintRows(QPainter& painter, const QRectF& area, int firstRow) const {
    if (results_)
        paintSegments(painter, area, *results_, grid_, hovered_, firstRow);
    else
        painter.fillRect(area, Qt::white);
}

std::optional<std::pair<int, int>> SegmentsView::segmentAt(QPointF point) const {
    if (!results_)
        return std::nullopt;
    const std::optional<TileIndex> tile =
        tileAt(segmentsGeometry(grid_, graphArea(), firstRow()), point);
    if (!tile)
        return std::nullopt;
    const Segment* s = grid_.cell(*results_, tile->row, tile->column);
    if (s == nullptr)
        return std::nullopt;
    const int series = grid_.rows[static_cast<size_t>(tile->row)];
    const auto& segments = results_->series[static_cast<size_t>(series)].segments;
    return std::pair<int, int>{series, static_cast<int>(s - segments.data())};
}

QString SegmentsView::describeAt(QPointF point) const {
    const auto at = segmentAt(point);
    if (!at)
        return {};
    const SeriesEntry& s = results_->series[static_cast<size_t>(at->first)];
    return segmentDescription(s, s.segments[static_cast<size_t>(at->second)], results_->critical);
}

QString SegmentsView::rowName(int row) const {
    return results_->series[static_cast<size_t>(grid_.rows[static_cast<size_t>(row)])].id;
}

void SegmentsView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        jumpByOverview(event->position());
    const std::optional<TileIndex> tile =
        results_ ? tileAt(segmentsGeometry(grid_, graphArea(), firstRow()), event->position())
                 : std::nullopt;
    if (tile != hovered_) {
        hovered_ = tile;
        update();
    }
    QString text = describeAt(event->position());
    if (text.isEmpty())
        text = overviewTipAt(event->position());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
}

void SegmentsView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || jumpByOverview(event->position()))
        return;
    if (const auto at = segmentAt(event->position()))
        emit segmentChosen(at->first, at->second);
}

void SegmentsView::leaveEvent(QEvent* /*event*/) {
    if (hovered_) {
        hovered_.reset();
        update();
    }
}

// ---- SeriesView ------------------------------------------------------------------------

SeriesView::SeriesView(QWidget* parent) : GraphView(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(400, 240);
}

void SeriesView::setSeries(const Results* results, int series, std::optional<int> focusSegment,
                           int shift) {
    results_ = results;
    series_ =
        results && series >= 0 && series < static_cast<int>(results->series.size()) ? series : -1;
    focus_ = focusSegment;
    whole_ = !focusSegment.has_value();
    shift_ = -1 - shift; // forces the statistics below
    setShift(shift);
}

void SeriesView::setShift(int shift) {
    if (series_ < 0) {
        shift_ = 0;
        statistics_ = {};
        update();
        return;
    }
    const SeriesEntry& s = results_->series[static_cast<size_t>(series_)];
    shift = shiftLimits(*results_, s).clamp(shift);
    if (shift == shift_)
        return;
    shift_ = shift;
    statistics_ = statisticsAtShift(*results_, s, shift_);
    update();
    emit shiftChanged(shift_);
}

void SeriesView::setWholeSeries(bool whole) {
    whole_ = whole;
    update();
}

void SeriesView::setMasterName(const QString& name) {
    masterName_ = name;
    update();
}

QString SeriesView::graphTitle() const {
    if (series_ < 0)
        return QStringLiteral("Series and master");
    return QStringLiteral("%1 over %2")
        .arg(results_->series[static_cast<size_t>(series_)].id,
             masterName_.isEmpty() ? QStringLiteral("the master") : masterName_);
}

SeriesPlot SeriesView::plot() const {
    SeriesPlot plot = seriesPlot(*results_, results_->series[static_cast<size_t>(series_)], shift_,
                                 statistics_, focus_, !whole_, masterName_);
    plot.edits = marks_;
    return plot;
}

void SeriesView::paintGraph(QPainter& painter, const QRectF& area) const {
    if (series_ < 0) {
        painter.fillRect(area, Qt::white);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("No series chosen"));
        return;
    }
    paintSeriesOverMaster(painter, area, plot());
}

void SeriesView::setEditMarks(std::vector<std::pair<int, QString>> marks) {
    marks_ = std::move(marks);
    update();
}

std::optional<int> SeriesView::yearAt(QPointF point) const {
    if (series_ < 0)
        return std::nullopt;
    return seriesYearAt(plot(), QRectF(rect()), point.x());
}

void SeriesView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        setShift(shift_ - 1);
        break;
    case Qt::Key_Right:
        setShift(shift_ + 1);
        break;
    case Qt::Key_PageUp:
        setShift(shift_ + 10);
        break;
    case Qt::Key_PageDown:
        setShift(shift_ - 10);
        break;
    case Qt::Key_Home:
        setShift(0);
        break;
    default:
        GraphView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SeriesView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    GraphView::mousePressEvent(event);
}

// ---- PositionsView ---------------------------------------------------------------------

PositionsView::PositionsView(QWidget* parent) : GraphView(parent) {
    setMouseTracking(true);
    setMinimumSize(400, 200);
}

void PositionsView::setPlot(PositionPlot plot) {
    plot_ = std::move(plot);
    update();
}

void PositionsView::setChosen(std::optional<int> first) {
    plot_.chosen = first;
    update();
}

void PositionsView::paintGraph(QPainter& painter, const QRectF& area) const {
    paintPositions(painter, area, plot_);
}

void PositionsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto first = positionAt(plot_, QRectF(rect()), event->position().x()))
        emit positionChosen(*first);
}

void PositionsView::mouseMoveEvent(QMouseEvent* event) {
    const auto first = positionAt(plot_, QRectF(rect()), event->position().x());
    if (!first) {
        QToolTip::hideText();
        return;
    }
    for (const PositionPoint& p : plot_.points)
        if (p.first == *first) {
            QToolTip::showText(event->globalPosition().toPoint(),
                               QStringLiteral("first year %1 (shift %2)\nr %3   t %4")
                                   .arg(p.first)
                                   .arg(signedYears(p.first - plot_.statedFirst))
                                   .arg(figure(p.r, 3), figure(p.t, 2)),
                               this);
            return;
        }
}

// ---- TimeSpansView ---------------------------------------------------------------------

TimeSpansView::TimeSpansView(QWidget* parent) : RowsView(parent) {
    setMouseTracking(true); // the names in the strip
}

QString TimeSpansView::rowName(int row) const {
    return results_->series[static_cast<size_t>(row)].id;
}

void TimeSpansView::setResults(const Results* results) {
    results_ = results;
    rowsChanged();
}

RowWindow TimeSpansView::windowAt(const QRectF& area, int firstRow) const {
    return results_ ? timeSpansGeometry(*results_, area, firstRow).window : RowWindow{};
}

double TimeSpansView::heightForAll(double height) const {
    return results_ ? timeSpansHeightForAll(*results_, height) : height;
}

void TimeSpansView::paintRows(QPainter& painter, const QRectF& area, int firstRow) const {
    if (results_)
        paintTimeSpans(painter, area, *results_, firstRow);
    else
        painter.fillRect(area, Qt::white);
}

} // namespace viewer
