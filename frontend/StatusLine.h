// The window's status line: one line of plain text along the bottom. A text
// wider than the line shows its start and its end with "..." between them (a
// path at the end stays readable), and the whole text shows as a tip when the
// pointer rests on it. text() is always the whole text. UI thread only.
#pragma once

#include <QLabel>
#include <QString>

class TStatusLine final : public QLabel {
    Q_OBJECT
public:
    explicit TStatusLine(QWidget* parent = nullptr);

    // The text as painted: the whole text when it fits the line.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect TextArea() const;
};
