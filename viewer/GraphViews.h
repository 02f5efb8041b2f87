// The widgets of the graphs: each draws through Graphs.h and forwards the
// mouse and keys to its model. UI thread only.
#pragma once

#include "Graphs.h"
#include "Results.h"

#include "crossdate.h"

#include <QWidget>

#include <optional>
#include <vector>

class QScrollBar;

namespace viewer {

// A widget that is one graph, and can write itself to a file.
class GraphView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void paintGraph(QPainter& painter, const QRectF& area) const = 0;
    virtual QString graphTitle() const = 0;
    // PNG, SVG or PDF by the extension, at the widget's present size; empty
    // or why it failed.
    virtual QString exportTo(const QString& path) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A graph of one row per series, more than a window holds: it shows the rows
// that fit at a readable height, scrolled by the bar at its right, the wheel,
// the keys (arrows, Page Up/Down, Home, End) or a click on the strip of all
// rows. Its export holds every row: one tall PNG or SVG, or a PDF of pages of
// the view's size.
class RowsView : public GraphView {
    Q_OBJECT
public:
    explicit RowsView(QWidget* parent = nullptr);
    int firstRow() const { return firstRow_; }
    // Scrolls so that `row` is shown (kept where it is when it already is).
    void showRow(int row);
    // The same for a row chosen elsewhere: done now when the view is shown,
    // else when it is shown next (its size is only right then).
    void revealRow(int row);
    void setFirstRow(int row);
    // The rows that fit the view now.
    RowWindow rowWindow() const { return windowAt(graphArea(), firstRow_); }
    void paintGraph(QPainter& painter, const QRectF& area) const override;
    QString exportTo(const QString& path) const override;
    // The size of the one-page export (PNG, SVG), and the first row of each
    // page of a PDF.
    QSize exportSize() const;
    std::vector<int> exportPages() const;
    // What hovering the strip at `point` tells ("S0123, series 124 of 2000:
    // click to go there"); empty off it.
    QString overviewTipAt(QPointF point) const;

protected:
    virtual RowWindow windowAt(const QRectF& area, int firstRow) const = 0;
    virtual double heightForAll(double height) const = 0;
    virtual void paintRows(QPainter& painter, const QRectF& area, int firstRow) const = 0;
    // The name of a row, told when the mouse is over it in the strip.
    virtual QString rowName(int row) const = 0;
    // Where the graph is drawn: the view less its scroll bar.
    QRectF graphArea() const;
    // After the rows changed: the bar's range, the first row kept if it can be.
    void rowsChanged();

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Centres the row of the strip under `point`; false off the strip.
    bool jumpByOverview(QPointF point);

private:
    int barWidth() const; // 0 when every row fits
    void placeBar();
    QScrollBar* bar_ = nullptr;
    int firstRow_ = 0;
    std::optional<int> pendingRow_; // revealRow() while hidden
    double wheelRows_ = 0;          // a part of a row turned by a fine wheel
};

// Series x segments, coloured by r. Hover tells the figures; a click chooses.
class SegmentsView final : public RowsView {
    Q_OBJECT
public:
    explicit SegmentsView(QWidget* parent = nullptr);
    void setResults(const Results* results);
    QString graphTitle() const override { return QStringLiteral("Segments"); }
    const SegmentGrid& grid() const { return grid_; }
    // What hovering over `point` would tell; empty off the tiles.
    QString describeAt(QPointF point) const;
    // The series (index into Results::series) and segment (index into its
    // segments) under `point`.
    std::optional<std::pair<int, int>> segmentAt(QPointF point) const;

signals:
    void segmentChosen(int series, int segment);

protected:
    RowWindow windowAt(const QRectF& area, int firstRow) const override;
    double heightForAll(double height) const override;
    void paintRows(QPainter& painter, const QRectF& area, int firstRow) const override;
    QString rowName(int row) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const Results* results_ = nullptr;
    SegmentGrid grid_;
    std::optional<TileIndex> hovered_;
};

// A series over its master, moved with the keys: Left/Right one year, Page
// Up/Page Down ten, Home back to the stated dates. Nothing is written back.
// The wheel zooms the years around the pointer (+ and - around the middle),
// a drag pans them, 0 or a double click shows them all again. It shows the
// indices, the indices over the raw widths, or the skeleton plot.
class SeriesView final : public GraphView {
    Q_OBJECT
public:
    enum class Display { Indices, Widths, Skeleton };
    explicit SeriesView(QWidget* parent = nullptr);
    // `series` indexes Results::series; `focusSegment` one of its segments to
    // show with room around it (or the whole overlap when none).
    void setSeries(const Results* results, int series, std::optional<int> focusSegment = {},
                   int shift = 0);
    void setShift(int shift);
    void setWholeSeries(bool whole);
    // What the master is called in the title and legend (a library's
    // reference); empty: "its master".
    void setMasterName(const QString& name);
    int shift() const { return shift_; }
    int seriesIndex() const { return series_; }
    const quendal::PairStatistics& statistics() const { return statistics_; }
    void paintGraph(QPainter& painter, const QRectF& area) const override;
    QString graphTitle() const override;
    // The series' stated year under `point`; none off the graph or with no series.
    std::optional<int> yearAt(QPointF point) const;
    // Rings edited in the viewer, marked on the graph (the series' own years).
    void setEditMarks(std::vector<std::pair<int, QString>> marks);

    void setDisplay(Display display);
    Display display() const { return display_; }
    // The years on the axis, and all the years it can show (the master and
    // the series at its shift, or a segment with room around it).
    YearRange shownYears() const;
    YearRange allYears() const;
    bool zoomed() const { return zoom_.has_value(); }
    // Zooms by `factor` (below 1: closer) keeping axis year `year` in place;
    // pans by whole years; shows all the years again.
    void zoomAt(double year, double factor);
    void panBy(int years);
    void resetZoom();
    // Shows the years `years` (at least kFewestYears, inside allYears()).
    void showYears(YearRange years);
    // The axis year (fractions included) at `x`.
    double axisYearAt(double x) const;

signals:
    void shiftChanged(int shift);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // What is drawn: the series over its master, the edits marked.
    SeriesPlot plot() const;
    // The plot without the zoom.
    SeriesPlot basePlot() const;
    Display display_ = Display::Indices;
    std::optional<YearRange> zoom_;
    // A drag: where it began and the years shown then.
    std::optional<std::pair<double, YearRange>> drag_;
    double wheelSteps_ = 0; // of a notch, until whole notches zoom
    const Results* results_ = nullptr;
    int series_ = -1;
    std::optional<int> focus_;
    bool whole_ = true;
    int shift_ = 0;
    quendal::PairStatistics statistics_;
    QString masterName_;
    std::vector<std::pair<int, QString>> marks_;
};

// r and t of an undated series at each position; a click chooses a position.
class PositionsView final : public GraphView {
    Q_OBJECT
public:
    explicit PositionsView(QWidget* parent = nullptr);
    void setPlot(PositionPlot plot);
    void setChosen(std::optional<int> first);
    void paintGraph(QPainter& painter, const QRectF& area) const override;
    QString graphTitle() const override { return QStringLiteral("Positions"); }

signals:
    void positionChosen(int first);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    PositionPlot plot_;
};

// Every series' years, dated, undated and flagged apart, over the sample depth.
// A click on a row chooses its series.
class TimeSpansView final : public RowsView {
    Q_OBJECT
public:
    explicit TimeSpansView(QWidget* parent = nullptr);
    void setResults(const Results* results);
    QString graphTitle() const override { return QStringLiteral("Time spans"); }

protected:
    RowWindow windowAt(const QRectF& area, int firstRow) const override;
    double heightForAll(double height) const override;
    void paintRows(QPainter& painter, const QRectF& area, int firstRow) const override;
    QString rowName(int row) const override;
    void mousePressEvent(QMouseEvent* event) override;

signals:
    // A click on a series' row or name (an index into Results::series).
    void seriesChosen(int series);

private:
    const Results* results_ = nullptr;
};

} // namespace viewer
