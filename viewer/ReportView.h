// The report's text as a text editor shows it: fixed-width, find, zoom, copy,
// and the part headings as an outline beside it. UI thread only.
#pragma once

#include "GraphModels.h"

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPrinter;

namespace viewer {

class ReportView final : public QWidget {
    Q_OBJECT
public:
    explicit ReportView(QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text as it arrives while a report loads: emptied, then added to at
    // its end (where the reader is stays put), then given its outline.
    void clear();
    void appendText(QStringView piece);
    void setOutline(const std::vector<OutlineEntry>& outline);
    QString text() const;
    QPlainTextEdit* editor() const { return text_; }
    QListWidget* outline() const { return outline_; }

    // Shows the find bar with its field focused (Ctrl+F).
    void showFind();
    // Looks for the find field's text after (or before) the cursor, from the
    // other end when it runs out; false and a note in the bar when absent.
    bool findNext(bool backwards = false);
    void setFindText(const QString& text);

    // Zooms the text in (steps > 0) or out (steps < 0) by that many steps from
    // where it is, within 6 out and 20 in; 0 goes back to the normal size.
    void zoom(int steps);

    // Moves to the heading of a part and puts it at the top.
    void goToLine(int line);
    int currentLine() const;

    // Prints the text (the printer may write a PDF).
    void print(QPrinter* printer) const;

private:
    QPlainTextEdit* text_;
    QListWidget* outline_;
    QWidget* findBar_;
    QLineEdit* findField_;
    QLabel* findNote_;
    int zoom_ = 0; // steps from the normal size
};

} // namespace viewer
