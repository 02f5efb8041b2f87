// Draws the maker's logo: a tree-ring cross-section beside the name, 97 x 34
// pixels, saved as a colour JPEG. Run once by tools/make-logo; the picture is
// committed.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>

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

    // The cross-section: bark, then rings from the pith outwards, narrower towards
    // the bark as a tree's late rings are.
    const QPointF centre(17, 17);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(92, 58, 33));
    p.drawEllipse(centre, 15.5, 15.0);
    const double radii[] = {13.8, 12.4, 10.8, 9.0, 7.0, 5.0, 3.0};
    const QColor early(236, 196, 140);
    const QColor late(190, 128, 70);
    for (int i = 0; i < 7; ++i) {
        p.setBrush(i % 2 == 0 ? early : late);
        p.drawEllipse(centre + QPointF(0.3 * i, 0.2 * i) * 0.3, radii[i], radii[i] * 0.97);
    }
    p.setBrush(QColor(120, 70, 30));
    p.drawEllipse(centre + QPointF(0.6, 0.4), 1.2, 1.2);
    // A radial check, the crack that dry wood shows.
    p.setPen(QPen(QColor(92, 58, 33), 1.0));
    p.drawLine(centre + QPointF(2, -2), centre + QPointF(11, -10));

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
