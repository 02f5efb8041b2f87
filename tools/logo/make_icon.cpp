// Draws the program's icon, the logo's tree-ring cross-section filling a square
// with a transparent background, as PNG files at the sizes a desktop's icon theme
// asks for. Run by the build for the install.
// Usage: make_icon OUT_FOLDER SIZE... (writes OUT_FOLDER/SIZExSIZE.png)
#include "rings.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icon OUT_FOLDER SIZE...\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "make_icon: bad size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        // The bark's outer edge just inside the square.
        DrawRings(p, QPointF(size / 2.0, size / 2.0), (size / 2.0 - 0.5) / 15.5);
        p.end();
        const QString name = out.filePath(QStringLiteral("%1x%1.png").arg(size));
        if (!image.save(name, "PNG")) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    return 0;
}
