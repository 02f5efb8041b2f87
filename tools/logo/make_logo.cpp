// Draws the maker's logo: a tree-ring cross-section beside the name, 97 x 34
// pixels, saved as a colour JPEG. Run once by tools/make-logo; the picture is
// committed.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include "rings.h"

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logo OUT.jpg\n");
        return 2;
    }
    QImage image(97, 34, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    DrawRings(p, QPointF(17, 17), 1.0);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(17);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p.setFont(font);
    p.setPen(QColor(34, 98, 52));
    p.drawText(QRectF(35, 3, 62, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KIRVO"));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(7);
    p.setFont(small);
    p.setPen(QColor(190, 128, 70));
    p.drawText(QRectF(36, 23, 61, 10), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("dendro software"));
    p.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "JPEG", 92) ? 0 : 1;
}
