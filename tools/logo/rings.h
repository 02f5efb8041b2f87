// The tree-ring cross-section of the maker's logo, drawn at any size: the logo
// (make_logo.cpp) draws it 31 pixels wide, the program's icons (make_icon.cpp)
// fill their square with it.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPointF>

// Draws the cross-section centred on `centre`; at `scale` 1 its bark is 31 x 30
// pixels.
inline void DrawRings(QPainter& p, const QPointF& centre, double scale) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Bark, then rings from the pith outwards, narrower towards the bark as a
    // tree's late rings are.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(92, 58, 33));
    p.drawEllipse(centre, 15.5 * scale, 15.0 * scale);
    const double radii[] = {13.8, 12.4, 10.8, 9.0, 7.0, 5.0, 3.0};
    const QColor early(236, 196, 140);
    const QColor late(190, 128, 70);
    for (int i = 0; i < 7; ++i) {
        p.setBrush(i % 2 == 0 ? early : late);
        p.drawEllipse(centre + QPointF(0.3 * i, 0.2 * i) * 0.3 * scale, radii[i] * scale,
                      radii[i] * 0.97 * scale);
    }
    p.setBrush(QColor(120, 70, 30));
    p.drawEllipse(centre + QPointF(0.6, 0.4) * scale, 1.2 * scale, 1.2 * scale);
    // A radial check, the crack that dry wood shows.
    p.setPen(QPen(QColor(92, 58, 33), 1.0 * scale));
    p.drawLine(centre + QPointF(2, -2) * scale, centre + QPointF(11, -10) * scale);
    p.restore();
}
