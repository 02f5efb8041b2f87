/*
 * Group boxes that have a caption and no check box get their frame, contents and caption areas
 * recomputed and their frame and caption drawn here; every other control, and every other group
 * box, goes to the base style unchanged. The drawing asks subControlRect for the caption and frame
 * rectangles, so geometry and painting always agree. One shared instance serves all windows.
 */
#include "FormStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace {
// The caption's distance from the frame's left edge, and the gap either side of it.
constexpr int CaptionIndent = 6;
constexpr int CaptionGap = 2;
} // namespace

// QStyleFactory creates a separate style object of the application's kind, which the proxy takes
// as its base and owns.
TFormStyle::TFormStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

TFormStyle* TFormStyle::Instance() {
    // QPointer becomes null if the instance is deleted, and the next call then builds a new one.
    static QPointer<TFormStyle> instance;
    if (instance.isNull()) {
        instance = new TFormStyle;
        // Parented to the application so that it is destroyed along with it.
        instance->setParent(qApp);
    }
    return instance.data();
}

QRect TFormStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                 SubControl sub, const QWidget* widget) const {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    // Non-group controls, group boxes with no caption and checkable group boxes keep the base
    // style's layout.
    if (control != CC_GroupBox || group == nullptr || group->text.isEmpty() ||
        (group->subControls & SC_GroupBoxCheckBox))
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QFontMetrics& fm = option->fontMetrics;
    const QRect whole = option->rect;
    const int captionHeight = fm.height();
    switch (sub) {
    case SC_GroupBoxFrame:
        // The frame begins half a caption height down: with a 14-pixel caption, the top line is 7
        // pixels below the box's top.
        return whole.adjusted(0, captionHeight / 2, 0, 0);
    case SC_GroupBoxContents:
        // The contents start below the whole caption and sit 1 pixel inside the frame on the other
        // three sides.
        return whole.adjusted(1, captionHeight, -1, -1);
    case SC_GroupBoxLabel: {
        // The caption is its text plus a 2-pixel gap on each side, clipped to the box: text 60
        // wide in a 50-wide box gives min(64, 44) = 44.
        const int width = fm.horizontalAdvance(group->text) + 2 * CaptionGap;
        return QRect(whole.x() + CaptionIndent, whole.y(),
                     std::min(width, whole.width() - CaptionIndent), captionHeight);
    }
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

void TFormStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || group == nullptr || group->text.isEmpty() ||
        (group->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The frame with a gap where the caption lies on it, then the caption.
    const QRect caption = subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
    if (group->subControls & SC_GroupBoxFrame) {
        // Drawn here: the styles' own frames keep their own distance from the top.
        // A faint line over a faint tint of the window, as the base style draws it.
        const QRectF frame = QRectF(subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget))
                                 .adjusted(0.5, 0.5, -0.5, -0.5);
        painter->save();
        // The caption's rectangle is clipped out, so the frame line breaks where the caption lies
        // on it.
        painter->setClipRegion(QRegion(option->rect).subtracted(QRegion(caption)));
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(0, 0, 0, 56), 1.0));
        painter->setBrush(QColor(0, 0, 0, 6));
        painter->drawRoundedRect(frame, 2.0, 2.0);
        painter->restore();
    }
    if (group->subControls & SC_GroupBoxLabel) {
        // Uses the option's text colour when valid, otherwise the palette's WindowText, which is
        // where the orange set on the groups is taken from.
        const QColor colour = group->textColor.isValid()
                                  ? group->textColor
                                  : group->palette.color(QPalette::WindowText);
        painter->save();
        painter->setPen(colour);
        drawItemText(painter, caption, Qt::AlignCenter | Qt::TextShowMnemonic, group->palette,
                     group->state & State_Enabled, group->text, QPalette::NoRole);
        painter->restore();
    }
}
