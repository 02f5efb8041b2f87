// The window's screen: a terminal-like text view that only grows at its end.
// The transcript (TScreenText) is kept as UTF-8 in fixed blocks with a sparse
// index of line starts, so an append costs in proportion to the piece appended
// and the transcript takes little more than its own size in memory; past its
// size limit the oldest lines give way to a marker line. Painting draws the
// visible lines only and is coalesced, so a fast child is not slowed by repaints.
// UI thread only.
#pragma once

#include "ScreenText.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QClipboard>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <cstddef>
#include <cstdint>

class TScreen final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TScreen(QWidget* parent = nullptr);

    // Appends text whose line breaks are "\n". With `follow`, the caret then goes
    // to the end with nothing selected and the end is brought into view. When
    // memory runs out (std::bad_alloc) nothing of the piece is added: the text,
    // its lines, caret and selection stay as they were.
    void Append(QStringView text, bool follow);
    // Empties the screen; caret at the start, nothing selected.
    void Clear();

    // The whole text, lines separated by "\n".
    QString Text() const;
    qsizetype LineCount() const { return static_cast<qsizetype>(Transcript.LineCount()); }
    QString Line(qsizetype index) const;
    // In bytes of UTF-8.
    qsizetype Length() const { return static_cast<qsizetype>(Transcript.Size()); }

    // The most the transcript keeps, in bytes of UTF-8 (TScreenText::DefaultSizeLimit
    // unless set); the oldest lines give way first.
    void SetSizeLimit(std::size_t bytes) { Transcript.SetSizeLimit(bytes); }
    std::size_t SizeLimit() const { return Transcript.SizeLimit(); }

    void SelectAll();
    QString SelectedText() const;
    // The selection as UTF-8, in one array of exactly its size.
    QByteArray SelectedUtf8() const;
    // Puts the selection on the clipboard (or the X selection) as UTF-8 text: the
    // one array above, shared by both text formats, so a screen of hundreds of MB
    // costs the copy once and no wide-character text at all.
    void CopySelection(QClipboard::Mode mode) const;
    bool HasSelection() const { return Anchor != Caret; }
    // Caret to the start with nothing selected; the view goes to the top.
    void MoveCaretToStart();
    bool CaretAtEnd() const { return Caret == Transcript.Size() && Anchor == Caret; }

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
    QString TextBetween(std::size_t from, std::size_t to) const;
    std::size_t LineEnd(std::size_t line) const; // offset of the line's "\n" or the end
    std::size_t LineOf(std::size_t offset) const;
    int ColumnOf(std::size_t offset) const; // characters before `offset` in its line
    std::size_t OffsetAt(const QPoint& viewportPos) const;
    void ScheduleRefresh();
    void UpdateScrollBars();
    void ShowCaret();

    // Keeps caret, selection and view on the same text after the limit dropped lines.
    void FollowDroppedLines(std::size_t oldMarkerSize, std::uint64_t oldDroppedBytes,
                            std::uint64_t oldFirstLine, bool oldMarker);
    int ColumnsOfLastLine() const;

    TScreenText Transcript;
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
