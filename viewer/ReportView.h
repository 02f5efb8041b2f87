// The report's text as a text editor shows it: fixed-width, find, zoom, copy,
// and the part headings as an outline beside it. UI thread only.
#pragma once

#include "GraphModels.h"

#include <QFont>
#include <QSizeF>
#include <QWidget>

#include <vector>

class QLabel;
class QPaintDevice;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPagedPaintDevice;
class QPrinter;

namespace viewer {

// ---- the report on paper ------------------------------------------------------------
// The PDF export and the printer lay the text out the same way: the font
// shrinks (down to a floor) until nearly every line fits the page, and lines
// wider still are wrapped, never cut.

struct PrintedLine {
    QString text;           // a piece of one line of the report
    bool continues = false; // carries on the line before (drawn indented)
};
struct PrintLayout {
    QFont font;                     // at the size chosen
    std::vector<PrintedLine> lines; // the pieces of each line, in order
    int linesPerPage = 1;
    qreal indent = 0; // of continued lines, in the device's pixels
    int pages() const;
};
inline constexpr qreal kPrintPointSize = 9;
inline constexpr qreal kSmallestPrintPointSize = 6.5;
// Lays `text` out in `font` (fixed width) to a page of `pageSize` device
// pixels on `device`, with one line of it kept for the page number.
PrintLayout layOutForPrint(const QString& text, QFont font, QPaintDevice* device, QSizeF pageSize);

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

    // Prints the text as layOutForPrint lays it out, within the printer's page
    // range (the printer may write a PDF); false when it could not paint.
    bool print(QPrinter* printer) const;
    // The same on any paged device (a PDF writer in memory) at `resolution`
    // dots per inch: pages `first` to `last` (0: all), `name` in each footer.
    bool print(QPagedPaintDevice* device, int resolution, int first, int last,
               const QString& name) const;

private:
    QPlainTextEdit* text_;
    QListWidget* outline_;
    QWidget* findBar_;
    QLineEdit* findField_;
    QLabel* findNote_;
    int zoom_ = 0; // steps from the normal size
};

} // namespace viewer
