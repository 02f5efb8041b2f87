// The window's screen: a terminal-like text view that only grows at its end.
// The transcript is kept as UTF-8 with an index of line starts, so an append
// costs in proportion to the piece appended and the transcript takes about its
// own size in memory, however long it grows. Painting draws the visible lines
// only and is coalesced, so a fast child is not slowed by repaints.
// UI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <cstddef>
#include <string>
#include <vector>

class TScreen final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TScreen(QWidget* parent = nullptr);

    // Appends text whose line breaks are "\n". With `follow`, the caret then goes
    // to the end with nothing selected and the end is brought into view.
    void Append(QStringView text, bool follow);
    // Empties the screen; caret at the start, nothing selected.
    void Clear();

    // The whole text, lines separated by "\n".
    QString Text() const;
    qsizetype LineCount() const { return static_cast<qsizetype>(LineStarts.size()); }
    QString Line(qsizetype index) const;
    qsizetype Length() const { return static_cast<qsizetype>(Utf8.size()); }

    void SelectAll();
    QString SelectedText() const;
    bool HasSelection() const { return Anchor != Caret; }
    // Caret to the start with nothing selected; the view goes to the top.
    void MoveCaretToStart();
    bool CaretAtEnd() const { return Caret == Utf8.size() && Anchor == Caret; }

    // Applies pending scroll bar and view changes now instead of at the next
    // repaint tick.
    void RefreshNow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::size_t LineEnd(std::size_t line) const; // offset of the line's "\n" or the end
    std::size_t LineOf(std::size_t offset) const;
    int ColumnOf(std::size_t offset) const; // characters before `offset` in its line
    std::size_t OffsetAt(const QPoint& viewportPos) const;
    void ScheduleRefresh();
    void UpdateScrollBars();
    void ShowCaret();

    std::string Utf8;
    std::vector<std::size_t> LineStarts{0};
    int LongestLine = 0;     // in characters
    int LastLineColumns = 0; // columns of the last line so far
    std::size_t Anchor = 0;
    std::size_t Caret = 0;
    bool FollowPending = false;
    bool Selecting = false;
    int CharWidth = 1;
    int LineHeight = 1;
    int Ascent = 0;
    QTimer RefreshTimer;
};
