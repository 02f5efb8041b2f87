/*
 * Turns a painting callback into a PNG, SVG or PDF file. The format comes from the file's
 * extension, and the picture is drawn into an in-memory buffer through a paint device of that
 * format. Only a complete drawing is handed to quendal::writeFileAtomically. exportGraph is the
 * one-page form of exportGraphPages and drops the page index. Every failure comes back as a
 * message that starts with the path; an empty string means the file was written.
 */
#include "GraphExport.h"

#include "file_write.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

namespace viewer {

// Only the last suffix counts and case is ignored, so "graph.tar.PNG" is Png, while a name without
// an extension gives nothing.
std::optional<GraphFormat> graphFormatFor(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return GraphFormat::Png;
    if (suffix == QLatin1String("svg"))
        return GraphFormat::Svg;
    if (suffix == QLatin1String("pdf"))
        return GraphFormat::Pdf;
    return std::nullopt;
}

QString graphFileFilter() {
    return QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)");
}

QString exportGraph(const QString& path, QSize size, const QString& title,
                    const PaintGraph& paint) {
    return exportGraphPages(path, size, 1, title,
                            [&paint](QPainter& p, const QRectF& area, int) { paint(p, area); });
}

QString exportGraphPages(const QString& path, QSize size, int pages, const QString& title,
                         const PaintPage& paint) {
    const std::optional<GraphFormat> format = graphFormatFor(path);
    if (!format)
        return QStringLiteral("%1: give the file the extension .png, .svg or .pdf").arg(path);
    if (size.isEmpty())
        return QStringLiteral("%1: the graph has no size to draw").arg(path);
    // A page count below one is refused for every format, and more than one page is refused unless
    // the format is PDF.
    if (pages < 1 || (pages > 1 && *format != GraphFormat::Pdf))
        return QStringLiteral("%1: only a PDF holds several pages").arg(path);
    // Width times height is taken in 64 bits so that a large size cannot overflow int before it is
    // compared with the limits.
    const qint64 pixels = qint64(size.width()) * size.height();
    if (*format == GraphFormat::Png && pixels > kPngPixelsMost)
        return QStringLiteral("%1: the graph (%2 x %3) is too large for a PNG image; export it "
                              "as PDF or SVG")
            .arg(path)
            .arg(size.width())
            .arg(size.height());
    const QRectF area(QPointF(0, 0), QSizeF(size));
    // Drawn in memory, then written as every output is: whole or not at all.
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);
    bool painted = false;
    switch (*format) {
    case GraphFormat::Png: {
        // A tall graph at its own size: twice would take gigabytes.
        const int scale = 4 * pixels <= kPngPixelsAtTwice ? 2 : 1;
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return QStringLiteral("%1: not enough memory for a %2 x %3 image")
                .arg(path)
                .arg(size.width() * scale)
                .arg(size.height() * scale);
        // With the device pixel ratio set to the scale, the painter works in the graph's own
        // units, so `paint` draws into `area` the same way at either scale.
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        QPainter painter(&image);
        paint(painter, area, 0);
        // Ending the painter before saving lets every drawing command reach the image; a failed
        // end or a failed save leaves painted false.
        painted = painter.end() && image.save(&file, "PNG");
        break;
    }
    case GraphFormat::Svg: {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        // The view box is the graph's own area, so SVG user units match the pixels the painter is
        // given.
        svg.setViewBox(area);
        svg.setResolution(96);
        svg.setTitle(title);
        QPainter painter;
        painted = painter.begin(&svg);
        if (painted) {
            paint(painter, area, 0);
            painted = painter.end();
        }
        break;
    }
    case GraphFormat::Pdf: {
        QPdfWriter pdf(&file);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("QuendalRemote"));
        pdf.setResolution(96);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        // Points are 1/72 inch and the writer's resolution is 96 per inch, so a 960-pixel side
        // becomes a 720-point (10-inch) page side, and the painter's coordinates stay in graph
        // pixels.
        pdf.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point));
        QPainter painter;
        painted = painter.begin(&pdf);
        // The loop stops at the first failure to begin the painter or to add a page; page 0 is the
        // page the writer opens itself, and newPage adds only the ones after it.
        for (int page = 0; painted && page < pages; ++page) {
            if (page > 0)
                painted = pdf.newPage();
            if (painted)
                paint(painter, area, page);
        }
        if (painted)
            painted = painter.end();
        break;
    }
    }
    // The buffer is closed before its bytes are read; an empty buffer counts as a failed drawing
    // even when every painter step reported success.
    file.close();
    if (!painted || bytes.isEmpty())
        return QStringLiteral("%1: the graph could not be drawn into the file").arg(path);
    try {
        quendal::writeFileAtomically(QFile::encodeName(path).toStdString(),
                                     std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const quendal::WriteError& e) {
        // The write error's reason is read as local 8-bit text, the same encoding the path was
        // given to the write in.
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(e.reason().c_str()));
    }
    return {};
}

} // namespace viewer
