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
class QScrollBar;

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

// A report of any size: the editor lays out a page of lines around where the
// reader is (all of a short report), and the scroll bar beside it, the find,
// the copy and the line numbers go over the whole text, which is kept here.
// A jump anywhere lays out one page, never the whole text.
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
    const QString& text() const { return all_; }
    // The page laid out: all of a report of up to kPageLines lines.
    QPlainTextEdit* editor() const { return text_; }
    QListWidget* outline() const { return outline_; }
    int lineCount() const { return int(lineStart_.size()); }
    // The line of the whole text the editor's first line is.
    int pageFirstLine() const { return pageFirst_; }
    // The line at the top of the view.
    int topLine() const;
    static constexpr int kPageLines = 3000;

    // Copies the selection, over pages too; selects the whole text.
    void copy() const;
    void selectAll();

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lays out the page from line `first` (kept within the text), the
    // selection carried over.
    void setPage(int first);
    // The page moved when the view nears its edge; the scroll bar follows.
    void followEditor();
    // The line `top` at the top of the view; with `recentre`, the page moved
    // when `top` is near its edge.
    void scrollTo(int top, bool recentre = false);
    void updateScrollBar();
    void selectWhole(qsizetype anchor, qsizetype position, bool toTop = false);
    void noteCursor();
    void showSelection();
    int lineOf(qsizetype at) const;
    int visibleLines() const;
    qsizetype pageStart() const;
    qsizetype pageEnd() const;

    QString all_;
    std::vector<qsizetype> lineStart_{0}; // of each line of all_
    int pageFirst_ = 0, pageLines_ = 0;   // the lines the editor holds
    // The selection in the whole text; the editor shows the part on its page.
    qsizetype anchor_ = 0, position_ = 0;
    bool settingPage_ = false, pageMovePending_ = false;
    QScrollBar* scroll_;
    QPlainTextEdit* text_;
    QListWidget* outline_;
    QWidget* findBar_;
    QLineEdit* findField_;
    QLabel* findNote_;
    int zoom_ = 0; // steps from the normal size
};

} // namespace viewer
