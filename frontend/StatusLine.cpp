/*
 * Paints the label's text elided in its middle to fit the margin-trimmed contents rect, and shows
 * the whole text as a tip only when the painted text differs from it.
 */
#include "StatusLine.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

TStatusLine::TStatusLine(QWidget* parent) : QLabel(parent) {
    // Messages carry file names, which may hold anything: never markup.
    setTextFormat(Qt::PlainText);
}

QRect TStatusLine::TextArea() const {
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QString TStatusLine::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextArea().width());
}

void TStatusLine::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, TextArea(), static_cast<int>(alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

bool TStatusLine::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QLabel::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    // Handling the event here and returning true keeps QLabel's own tip from showing; a text that
    // fits hides any tip.
    if (ShownText() != text())
        QToolTip::showText(help->globalPos(), text(), this);
    else
        QToolTip::hideText();
    return true;
}
