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
// for sharpness) into `path`. Returns an empty string or why it failed.
QString exportGraph(const QString& path, QSize size, const QString& title, const PaintGraph& paint);

} // namespace viewer
