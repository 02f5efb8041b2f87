// The look of the form's group boxes: the caption sits on the frame's top line,
// a little in from the left, and the frame starts at the middle of the caption's
// height, so that controls placed just below the caption are inside the frame.
// UI thread only.
#pragma once

#include <QProxyStyle>

class TFormStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // Built on the application's style.
    TFormStyle();

    // The one instance shared by every window, owned by the application.
    static TFormStyle* Instance();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
};
