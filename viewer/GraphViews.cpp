/*
 * Holds the graph widgets. Each paints through one paintGraph or paintRows routine that serves
 * both the screen and file export, with geometry and drawing taken from free functions such as
 * segmentsGeometry, paintSegments and paintSeriesOverMaster. RowsView adds a vertical scroll bar,
 * wheel and key scrolling and an overview strip to views that list one row per series. It leaves
 * the row layout, the height for all rows, the painting and the row names to SegmentsView and
 * TimeSpansView. SeriesView draws one series over the master at a shift it clamps and reports
 * through shiftChanged, with its own zoom and pan in years, and PositionsView shows an undated
 * series' trial positions.
 */
#include "GraphViews.h"

#include "GraphExport.h"
#include "ShiftModel.h"
#include "Skeleton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

#include <cmath>
#include <utility>

namespace viewer {

// ---- GraphView -------------------------------------------------------------------------

QString GraphView::exportTo(const QString& path) const {
    // The export uses the widget's current size and the same paintGraph as the screen, so the file
    // shows what the view shows.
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

// The bar takes room only when the rows, laid out from row 0 at the widget's full size, do not all
// fit; its width is then the style's scroll bar extent.
int RowsView::barWidth() const {
    return windowAt(QRectF(rect()), 0).showsAll()
               ? 0
               : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

QRectF RowsView::graphArea() const {
    // From the size alone: a view not yet shown has had no resize event.
    QRectF area(rect());
    // The width is held at zero for a widget narrower than the bar.
    area.setWidth(std::max(0, width() - barWidth()));
    return area;
}

// Lays out the bar, sets its range and shows or hides it. It then passes the current first row
// through setFirstRow again, so the row stays inside a range that a resize or new rows may have
// shrunk.
void RowsView::placeBar() {
    const int extent = barWidth();
    bar_->setHidden(extent == 0);
    if (extent > 0) {
        bar_->setGeometry(width() - extent, 0, extent, height());
        const RowWindow w = windowAt(graphArea(), 0);
        // Blocking signals stops setRange from moving the value and calling setFirstRow while the
        // range is only half set.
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

// The first row is kept in 0..total - shown, so with more rows than fit the last window is full:
// with 30 rows and 10 shown, 25 becomes 20. The bar is moved with its signal blocked so it does
// not call back here, and the view repaints only when the row changes.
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

// Scrolls as little as possible: a row above the window becomes the first row and a row below it
// becomes the last. With 10 shown from row 5, row 20 moves the first row to 11. A row already in
// view changes nothing.
void RowsView::showRow(int row) {
    const RowWindow w = rowWindow();
    if (row < w.first)
        setFirstRow(row);
    else if (row >= w.first + w.shown)
        setFirstRow(row - w.shown + 1);
}

// A hidden view may not yet have the size it will be shown at, so the row is kept and revealed in
// showEvent; a call made while the view is visible drops any pending row.
void RowsView::revealRow(int row) {
    if (isVisible()) {
        pendingRow_.reset();
        showRow(row);
    } else {
        pendingRow_ = row;
    }
}

void RowsView::showEvent(QShowEvent* event) {
    GraphView::showEvent(event);
    if (pendingRow_) {
        placeBar(); // the rows that fit at the size it is shown at
        // The pending row is cleared as it is taken, so it is revealed only once.
        showRow(*std::exchange(pendingRow_, std::nullopt));
    }
}

// A point on the overview strip centres its row in the window: row 40 with 10 shown asks for first
// row 35, which setFirstRow clamps. A point elsewhere returns false so the caller can handle the
// click itself.
bool RowsView::jumpByOverview(QPointF point) {
    const RowWindow w = rowWindow();
    const std::optional<int> row = w.overviewRowAt(point);
    if (!row)
        return false;
    setFirstRow(*row - w.shown / 2);
    return true;
}

// The export path paints into the whole area it is given, leaving no room for the bar, unlike
// paintEvent.
void RowsView::paintGraph(QPainter& painter, const QRectF& area) const {
    paintRows(painter, area, firstRow_);
}

void RowsView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    paintRows(painter, graphArea(), firstRow_);
}

// Keeps the shown width and takes the height that heightForAll gives for all rows, rounded up to
// whole pixels.
QSize RowsView::exportSize() const {
    const QSize shown = graphArea().size().toSize();
    return {shown.width(), static_cast<int>(std::ceil(heightForAll(shown.height())))};
}

// Each page has the on-screen graph area's size; pageStarts gets the first row of each page from
// the total and from the window that each first row would show.
std::vector<int> RowsView::exportPages() const {
    const QRectF page(QPointF(0, 0), graphArea().size());
    return pageStarts(windowAt(page, 0).total, [&](int first) { return windowAt(page, first); });
}

QString RowsView::exportTo(const QString& path) const {
    // A PDF viewer takes pages of at most 200 inches: a PDF is paged, a PNG or
    // SVG is one tall picture.
    if (graphFormatFor(path) == GraphFormat::Pdf) {
        // Each PDF page is painted at the on-screen area size from its own first row, which the
        // page index picks out of these starts.
        const std::vector<int> pages = exportPages();
        return exportGraphPages(path, graphArea().size().toSize(), static_cast<int>(pages.size()),
                                graphTitle(), [&](QPainter& p, const QRectF& area, int page) {
                                    paintRows(p, area, pages[static_cast<size_t>(page)]);
                                });
    }
    // PNG and SVG draw every row from row 0 in a single picture of exportSize.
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
    // One notch (120 units of angleDelta) makes three rows. The cast truncates toward zero and the
    // remainder stays in wheelRows_, so the small steps of fine wheels add up across events.
    // Turning the wheel up gives a positive delta and so an earlier first row.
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
        // Page keys move by one row fewer than are shown, and by at least one row, so one row
        // stays in view across the jump.
        setFirstRow(firstRow_ - std::max(1, w.shown - 1));
        break;
    case Qt::Key_PageDown:
        setFirstRow(firstRow_ + std::max(1, w.shown - 1));
        break;
    case Qt::Key_Home:
        setFirstRow(0);
        break;
    case Qt::Key_End:
        // Asking for the total is clamped by setFirstRow to the last full window.
        setFirstRow(w.total);
        break;
    default:
        GraphView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void RowsView::mousePressEvent(QMouseEvent* event) {
    // A click takes keyboard focus so that the arrow and page keys then scroll this view.
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        jumpByOverview(event->position());
}

void RowsView::mouseMoveEvent(QMouseEvent* event) {
    // Dragging along the strip scrolls with it.
    if (event->buttons() & Qt::LeftButton)
        jumpByOverview(event->position());
    // Between clicks this runs only where a subclass turns on mouse tracking; the tip then follows
    // the mouse over the strip.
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
    // Rows are numbered from 1 for the reader.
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

// The grid is rebuilt from the new results, and the hovered tile is dropped because its row and
// column referred to the old grid.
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

// Returns the series index in Results::series and the segment's index within that series'
// segments. That index is the pointer's distance from the start of the vector, since cell returns
// a pointer into the same vector.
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

// Grid rows are positions among the dated series, so the row is mapped to its series before the id
// is read.
QString SegmentsView::rowName(int row) const {
    return results_->series[static_cast<size_t>(grid_.rows[static_cast<size_t>(row)])].id;
}

void SegmentsView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        jumpByOverview(event->position());
    // paintSegments highlights the hovered tile, so the view repaints only when the tile under the
    // mouse changes.
    const std::optional<TileIndex> tile =
        results_ ? tileAt(segmentsGeometry(grid_, graphArea(), firstRow()), event->position())
                 : std::nullopt;
    if (tile != hovered_) {
        hovered_ = tile;
        update();
    }
    // The segment's description takes the tooltip first; the overview strip's tip shows only where
    // no tile is under the mouse.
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
    // A click on the overview strip only scrolls; any other left click on a tile emits the series
    // index and the segment index.
    if (event->button() != Qt::LeftButton || jumpByOverview(event->position()))
        return;
    if (const auto at = segmentAt(event->position()))
        emit segmentChosen(at->first, at->second);
}

// Clearing the hovered tile when the mouse leaves removes a highlight that no later move event
// would clear.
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

// Takes the series as an index into results->series; an index out of range, or no results, leaves
// no series chosen (-1). A new series drops any zoom and drag, and shows the whole series unless a
// segment is given to focus on.
void SeriesView::setSeries(const Results* results, int series, std::optional<int> focusSegment,
                           int shift) {
    results_ = results;
    series_ =
        results && series >= 0 && series < static_cast<int>(results->series.size()) ? series : -1;
    focus_ = focusSegment;
    whole_ = !focusSegment.has_value();
    zoom_.reset();
    drag_.reset();
    // -1 - shift never equals shift, so the comparison in setShift cannot mistake the old value
    // for the new one.
    shift_ = -1 - shift; // forces the statistics below
    setShift(shift);
}

// The shift is clamped to the series' limits, and an unchanged shift does nothing. Otherwise the
// statistics at the new shift are recomputed and shiftChanged is emitted with the clamped value,
// which may differ from the one asked for.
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
    zoom_.reset();
    update();
}

void SeriesView::setDisplay(Display display) {
    display_ = display;
    update();
}

// Gives the years a zoom or pan may cover: the series and master at the current shift, widened by
// the room the base plot shows around a focused segment.
YearRange SeriesView::allYears() const {
    if (series_ < 0)
        return {};
    const SeriesPlot base = basePlot();
    const YearRange all = seriesPlotYears(base, false);
    // Around a segment the room may reach past the series and the master.
    return {std::min(all.first, base.shown.first), std::max(all.last, base.shown.last)};
}

YearRange SeriesView::shownYears() const {
    if (series_ < 0)
        return {};
    // With no zoom the base plot's own years are shown, so they follow the series as its shift
    // changes.
    if (!zoom_)
        return basePlot().shown;
    // The zoom keeps its years while the series moves, inside what there is.
    return panYears(*zoom_, 0, allYears());
}

// A factor below 1 narrows the years shown around `year` and a factor above 1 widens them; a
// factor that is not positive, or is NaN, is ignored. A zoom that reaches all the years is
// dropped, so the view goes back to following the base plot.
void SeriesView::zoomAt(double year, double factor) {
    if (series_ < 0 || !(factor > 0))
        return;
    const YearRange all = allYears();
    const YearRange next = zoomYears(shownYears(), year, factor, all);
    if (next.first == all.first && next.last == all.last)
        zoom_.reset();
    else
        zoom_ = next;
    update();
}

void SeriesView::panBy(int years) {
    if (series_ < 0 || years == 0)
        return;
    // Panning sets a zoom even at full width, since it fixes which years are shown.
    zoom_ = panYears(shownYears(), years, allYears());
    update();
}

void SeriesView::showYears(YearRange years) {
    if (series_ < 0)
        return;
    const YearRange all = allYears();
    // The number of years asked for is held between kFewestYears (or all the years, if there are
    // fewer) and all the years, and the range is then moved inside the full range, starting from
    // the first year asked for.
    const int wanted = std::clamp(years.years(), std::min(kFewestYears, all.years()), all.years());
    zoom_ = panYears({years.first, years.first + wanted - 1}, 0, all);
    if (zoom_->first == all.first && zoom_->last == all.last)
        zoom_.reset();
    update();
}

void SeriesView::resetZoom() {
    zoom_.reset();
    update();
}

// Maps a pixel x to a fractional year across the plot area: with the area starting at x 50, 500
// pixels wide and showing 1000-1099, x 300 gives 1000 + 250 / 500 * 100 = 1050.
double SeriesView::axisYearAt(double x) const {
    const QRectF area = seriesPlotArea(QRectF(rect()));
    const YearRange shown = shownYears();
    return shown.first + (x - area.left()) / std::max(1.0, area.width()) * shown.years();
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

// The base plot carries the current shift, statistics, focus and edit marks; whole_ decides
// whether it shows the segment with room around it.
SeriesPlot SeriesView::basePlot() const {
    SeriesPlot plot = seriesPlot(*results_, results_->series[static_cast<size_t>(series_)], shift_,
                                 statistics_, focus_, !whole_, masterName_);
    plot.edits = marks_;
    return plot;
}

// This is the base plot with the zoomed or panned years on its axis, used both for painting and
// for finding the year under a point.
SeriesPlot SeriesView::plot() const {
    SeriesPlot plot = basePlot();
    plot.shown = shownYears();
    return plot;
}

void SeriesView::paintGraph(QPainter& painter, const QRectF& area) const {
    if (series_ < 0) {
        painter.fillRect(area, Qt::white);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("No series chosen"));
        return;
    }
    const SeriesEntry& s = results_->series[static_cast<size_t>(series_)];
    if (display_ == Display::Skeleton) {
        paintSkeleton(painter, area, skeletonPlot(*results_, s, shift_, shownYears(), masterName_));
        return;
    }
    SeriesPlot shown = plot();
    MasterWidths master;
    if (display_ == Display::Widths) {
        master = masterWidthsBeside(*results_, s);
        shown.seriesRaw = s.raw;
        shown.masterWidths = std::move(master.widths);
        // The note names where the master's widths come from: the given master name, otherwise the
        // other series for a dated series or the dated series for an undated one.
        const QString whose = !masterName_.isEmpty() ? masterName_ + QLatin1Char(':')
                              : s.dated              ? QStringLiteral("Master: the other series'")
                                                     : QStringLiteral("Master: the dated series'");
        // Without a series mean the master's widths cannot be rescaled to sit beside the series,
        // and the note says so instead.
        shown.widthsNote =
            std::isnan(master.seriesMean)
                ? QStringLiteral("Raw widths (mm); the series has no mean width to put the "
                                 "master's beside it.")
                : QStringLiteral("Raw widths (mm).  %1 widths over their own means, averaged by "
                                 "year, times this series' mean %2 mm.")
                      .arg(whose, figure(master.seriesMean, 3));
    }
    paintSeriesOverMaster(painter, area, shown);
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
        // Arrow keys move the series one year, page keys ten years, and Home returns it to its
        // stated dates; setShift clamps each move.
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
    case Qt::Key_0:
        resetZoom();
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: {
        const YearRange shown = shownYears();
        // Zooms about the centre of what is shown: for 1000-1099 the centre is (1000 + 1099 + 1) /
        // 2 = 1050. The + and = keys narrow the view to 0.8 of its years, and - widens it by 1.25.
        zoomAt((shown.first + shown.last + 1) / 2.0, 0.8);
        break;
    }
    case Qt::Key_Minus: {
        const YearRange shown = shownYears();
        zoomAt((shown.first + shown.last + 1) / 2.0, 1.25);
        break;
    }
    default:
        GraphView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SeriesView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // The drag remembers where it started and which years were shown then, so each move pans from
    // the start instead of adding up rounded steps.
    if (event->button() == Qt::LeftButton && series_ >= 0)
        drag_ = std::pair{event->position().x(), shownYears()};
    GraphView::mousePressEvent(event);
}

void SeriesView::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_ || !(event->buttons() & Qt::LeftButton)) {
        GraphView::mouseMoveEvent(event);
        return;
    }
    const auto& [from, years] = *drag_;
    // Gives the pixels per year at the drag's start. Dragging left gives a positive count and
    // shows later years: with 500 pixels over 100 years, a drag of 23 pixels to the left rounds to
    // 5 years.
    const double perYear = seriesPlotArea(QRectF(rect())).width() / std::max(1, years.years());
    const int moved = static_cast<int>(std::lround((from - event->position().x()) / perYear));
    // A drag of less than half a year on an unzoomed view leaves no zoom behind.
    if (moved != 0 || zoom_)
        zoom_ = panYears(years, moved, allYears());
    setCursor(Qt::ClosedHandCursor);
    update();
}

void SeriesView::mouseReleaseEvent(QMouseEvent* event) {
    drag_.reset();
    unsetCursor();
    GraphView::mouseReleaseEvent(event);
}

void SeriesView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        resetZoom();
    GraphView::mouseDoubleClickEvent(event);
}

void SeriesView::wheelEvent(QWheelEvent* event) {
    if (series_ < 0) {
        GraphView::wheelEvent(event);
        return;
    }
    // Fine wheels send parts of a notch: they zoom once a notch is made up.
    wheelSteps_ += event->angleDelta().y() / 120.0;
    // One notch is 120 units, and only whole notches zoom. Each notch up zooms by 0.8 about the
    // year under the mouse and each notch down by 1.25; the part left over waits for the next
    // event.
    const double notches = std::trunc(wheelSteps_);
    if (notches != 0) {
        wheelSteps_ -= notches;
        zoomAt(axisYearAt(event->position().x()), std::pow(0.8, notches));
    }
    event->accept();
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
    // A click emits the first year of the position under the mouse, when positionAt finds one.
    if (const auto first = positionAt(plot_, QRectF(rect()), event->position().x()))
        emit positionChosen(*first);
}

void PositionsView::mouseMoveEvent(QMouseEvent* event) {
    const auto first = positionAt(plot_, QRectF(rect()), event->position().x());
    if (!first) {
        QToolTip::hideText();
        return;
    }
    // The tooltip takes r and t from the point whose first year positionAt returned, and gives the
    // shift as that year less the series' stated first year.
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

// Here a row is the series' own index in Results::series.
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

void TimeSpansView::mousePressEvent(QMouseEvent* event) {
    // The base handler takes focus and jumps along the overview strip; a series is picked only for
    // clicks outside the strip and not to the right of the bars.
    RowsView::mousePressEvent(event);
    if (!results_ || event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    const TimeSpansGeometry g = timeSpansGeometry(*results_, graphArea(), firstRow());
    if (g.window.overview.contains(at) || at.x() > g.bars.right())
        return;
    // The row's bar or its name to the left of it.
    const double row = std::floor((at.y() - g.bars.top()) / g.rowHeight);
    // Clicks above the bars, below the rows shown, or past the last series pick nothing.
    if (at.y() < g.bars.top() || row >= g.window.shown || g.window.first + row >= g.window.total)
        return;
    emit seriesChosen(g.window.first + static_cast<int>(row));
}

void TimeSpansView::paintRows(QPainter& painter, const QRectF& area, int firstRow) const {
    if (results_)
        paintTimeSpans(painter, area, *results_, firstRow);
    else
        painter.fillRect(area, Qt::white);
}

} // namespace viewer
