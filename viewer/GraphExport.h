// Writes a graph to a PNG, SVG or PDF file through the same painting as the
// screen. UI thread (fonts and paint devices).
#pragma once

#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace viewer {

using PaintGraph = std::function<void(QPainter&, const QRectF&)>;

enum class GraphFormat { Png, Svg, Pdf };
// By the file name's extension (any case); nothing for another extension.
std::optional<GraphFormat> graphFormatFor(const QString& path);
// The name filter of the save dialog.
QString graphFileFilter();

// Paints the graph at `size` (device-independent pixels; PNG at twice that
// for sharpness, or once when that would pass kPngPixelsAtTwice) into `path`.
// Returns an empty string or why it failed.
QString exportGraph(const QString& path, QSize size, const QString& title, const PaintGraph& paint);

// The largest PNG drawn at twice its size, and the largest drawn at all (in
// device pixels): a taller graph goes to PDF or SVG.
inline constexpr qint64 kPngPixelsAtTwice = 16'000'000;
inline constexpr qint64 kPngPixelsMost = 64'000'000;

// Several pages of `size` in a PDF (one a page) through `paint(painter, area,
// page)`; PNG and SVG take one page only.
using PaintPage = std::function<void(QPainter&, const QRectF&, int)>;
QString exportGraphPages(const QString& path, QSize size, int pages, const QString& title,
                         const PaintPage& paint);

} // namespace viewer
