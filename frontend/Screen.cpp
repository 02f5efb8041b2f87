/*
 * Shows a transcript of UTF-8 bytes as fixed-width columns in a scroll area, with tab stops, a
 * mouse selection and copying. Text enters through Append, which keeps LastLineColumns and
 * LongestLine up to date piece by piece and, when the transcript drops stored bytes, rebases
 * Anchor, Caret and the scroll position through FollowDroppedLines. Anchor and Caret are byte
 * offsets into the transcript. A following append only sets FollowPending and starts a single-shot
 * timer: RefreshNow later sets the scroll ranges, scrolls to the caret and repaints. Paint, hit
 * testing and caret placement share one column rule, Advance over lead bytes, so they agree.
 */
#include "Screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// A tab moves to the next multiple of 8: from column 3 it ends at 8, and from column 8 it ends at
// 16.
constexpr int TabWidth = 8;
// Pixels left of column 0, kept the same in painting, OffsetAt and ShowCaret so that clicks and
// the caret match the drawn text.
constexpr int Margin = 2;
// Repaints while output streams in: often enough to look live, seldom enough
// that painting never holds the child back.
constexpr int RefreshMs = 30;

// UTF-8 continuation bytes (10xxxxxx) add no column, so each character counts once, at its lead
// byte.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Columns after one more character, tabs stopping every TabWidth columns.
int Advance(int column, char c) {
    return c == '\t' ? (column / TabWidth + 1) * TabWidth : column + 1;
}

// Text as painted from `column` on: tabs expanded to the columns they stand for.
QString Expanded(const QString& text, int column) {
    // Without tabs the text is drawn as given.
    if (!text.contains(QLatin1Char('\t')))
        return text;
    QString out;
    for (const QChar c : text) {
        // Padding counts from column plus what is already written: at column 3, "ab" followed by a
        // tab gives 8 - 5 % 8 = 3 spaces, so the tab ends at column 8.
        if (c == QLatin1Char('\t'))
            out += QString(TabWidth - (column + out.size()) % TabWidth, QLatin1Char(' '));
        else
            out += c;
    }
    return out;
}

} // namespace

TScreen::TScreen(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // A click on the viewport gives focus to the screen itself.
    viewport()->setFocusProxy(this);
    viewport()->setCursor(Qt::IBeamCursor);
    RefreshTimer.setSingleShot(true);
    RefreshTimer.setInterval(RefreshMs);
    connect(&RefreshTimer, &QTimer::timeout, this, &TScreen::RefreshNow);
    // A null event makes changeEvent measure the current font, so CharWidth and LineHeight are set
    // before the first paint or hit test.
    changeEvent(nullptr);
}

void TScreen::Append(QStringView text, bool follow) {
    if (!text.isEmpty()) {
        const QByteArray bytes = text.toUtf8();
        // Columns of the last line so far, counted once per byte ever appended; taken
        // over only once the transcript holds the piece.
        int column = LastLineColumns;
        int longest = LongestLine;
        // For example, "é\tx" from column 0 gives é to 1, the tab to 8 and x to 9, so longest
        // becomes at least 9.
        for (const char c : bytes) {
            if (c == '\n') {
                column = 0;
            } else if (!IsContinuation(c)) {
                column = Advance(column, c);
                longest = std::max(longest, column);
            }
        }
        // These values are taken before the append so that, if the append dropped stored bytes,
        // the old offsets can be mapped to the new layout.
        const std::size_t oldMarkerSize = Transcript.MarkerBytes();
        const std::uint64_t oldDropped = Transcript.DroppedBytes();
        const std::uint64_t oldFirstLine = Transcript.FirstStoredLine();
        const bool oldMarker = Transcript.HasMarker();
        Transcript.Append(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        LastLineColumns = column;
        LongestLine = longest;
        if (Transcript.DroppedBytes() != oldDropped)
            FollowDroppedLines(oldMarkerSize, oldDropped, oldFirstLine, oldMarker);
    }
    // Following collapses any selection at the end. The scrolling waits for the next refresh, so a
    // burst of pieces scrolls only once.
    if (follow) {
        Anchor = Caret = Transcript.Size();
        FollowPending = true;
    }
    ScheduleRefresh();
}

void TScreen::FollowDroppedLines(std::size_t oldMarkerSize, std::uint64_t oldDroppedBytes,
                                 std::uint64_t oldFirstLine, bool oldMarker) {
    // Offsets inside the old marker go to 0. Other offsets lose the old marker and the dropped
    // bytes and gain the new marker: with an old marker of 10, 100 bytes gone and a new marker of
    // 12, offset 150 becomes 12 + 40 = 52 and offset 50 becomes 0.
    const std::uint64_t gone = Transcript.DroppedBytes() - oldDroppedBytes;
    const std::size_t markerSize = Transcript.MarkerBytes();
    const auto rebase = [&](std::size_t offset) -> std::size_t {
        if (offset < oldMarkerSize)
            return 0;
        const std::uint64_t stored = offset - oldMarkerSize;
        return stored < gone ? 0 : markerSize + static_cast<std::size_t>(stored - gone);
    };
    Anchor = rebase(Anchor);
    Caret = rebase(Caret);
    // The lines in view move up by the lines dropped, less the marker line added.
    const long long linesGone =
        static_cast<long long>(Transcript.FirstStoredLine() - oldFirstLine) -
        ((Transcript.HasMarker() ? 1 : 0) - (oldMarker ? 1 : 0));
    QScrollBar* vertical = verticalScrollBar();
    vertical->setValue(static_cast<int>(std::max(0LL, vertical->value() - linesGone)));
    // The last line may have been cut.
    LastLineColumns = ColumnsOfLastLine();
}

int TScreen::ColumnsOfLastLine() const {
    int column = 0;
    const std::size_t end = Transcript.Size();
    for (std::size_t i = Transcript.LineStart(Transcript.LineCount() - 1); i < end; ++i)
        if (!IsContinuation(Transcript.At(i)))
            column = Advance(column, Transcript.At(i));
    return column;
}

// RefreshNow stops a pending refresh and shrinks the scroll ranges to the empty transcript before
// both bars return to 0.
void TScreen::Clear() {
    Transcript.Clear();
    LongestLine = LastLineColumns = 0;
    Anchor = Caret = 0;
    FollowPending = false;
    RefreshNow();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

QString TScreen::Text() const {
    return TextBetween(0, Transcript.Size());
}

QString TScreen::TextBetween(std::size_t from, std::size_t to) const {
    // One decoder runs over all the pieces, so a character whose bytes straddle two pieces still
    // decodes whole.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text;
    Transcript.ForEachPiece(from, to, [&](std::string_view piece) {
        text += decoder.decode(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())));
    });
    return text;
}

QString TScreen::Line(qsizetype index) const {
    const auto line = static_cast<std::size_t>(index);
    // An index below 0 or past the last line gives an empty string.
    if (index < 0 || line >= Transcript.LineCount())
        return {};
    return TextBetween(Transcript.LineStart(line), LineEnd(line));
}

void TScreen::SelectAll() {
    Anchor = 0;
    Caret = Transcript.Size();
    viewport()->update();
}

QString TScreen::SelectedText() const {
    return TextBetween(std::min(Anchor, Caret), std::max(Anchor, Caret));
}

QByteArray TScreen::SelectedUtf8() const {
    const std::size_t from = std::min(Anchor, Caret);
    const std::size_t to = std::max(Anchor, Caret);
    // The buffer is sized once to the selected span and filled piece by piece, with no decoding to
    // UTF-16.
    QByteArray bytes(static_cast<qsizetype>(to - from), Qt::Uninitialized);
    char* out = bytes.data();
    Transcript.ForEachPiece(from, to, [&](std::string_view piece) {
        out = std::copy(piece.begin(), piece.end(), out);
    });
    return bytes;
}

void TScreen::CopySelection(QClipboard::Mode mode) const {
    auto data = std::make_unique<QMimeData>();
    const QByteArray bytes = SelectedUtf8();
    // Both names of plain text, on the same bytes: Qt reads either as UTF-8.
    data->setData(QStringLiteral("text/plain;charset=utf-8"), bytes);
    data->setData(QStringLiteral("text/plain"), bytes);
    // The mime data is held by the unique_ptr until the clipboard takes it.
    QGuiApplication::clipboard()->setMimeData(data.release(), mode);
}

void TScreen::MoveCaretToStart() {
    Anchor = Caret = 0;
    FollowPending = false;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

std::size_t TScreen::LineEnd(std::size_t line) const {
    return Transcript.LineEnd(line);
}

std::size_t TScreen::LineOf(std::size_t offset) const {
    return Transcript.LineOf(offset);
}

int TScreen::ColumnOf(std::size_t offset) const {
    // The end of the transcript uses the cached count and does not rescan what may be a long last
    // line.
    if (offset == Transcript.Size())
        return LastLineColumns; // the end, where following keeps the caret
    int column = 0;
    for (std::size_t i = Transcript.LineStart(LineOf(offset)); i < offset; ++i)
        if (!IsContinuation(Transcript.At(i)))
            column = Advance(column, Transcript.At(i));
    return column;
}

std::size_t TScreen::OffsetAt(const QPoint& pos) const {
    // Rows count whole lines from the top line in view, and clicks below the text land on the last
    // line.
    const long long row = verticalScrollBar()->value() + std::max(0, pos.y()) / LineHeight;
    const std::size_t line =
        std::min(static_cast<std::size_t>(std::max(0LL, row)), Transcript.LineCount() - 1);
    const int x = pos.x() + horizontalScrollBar()->value() - Margin;
    // This rounds to the nearest column boundary: with CharWidth 10, x = 14 gives wanted column 1.
    const int wanted = std::max(0, (x + CharWidth / 2) / CharWidth);
    std::size_t offset = Transcript.LineStart(line);
    const std::size_t end = LineEnd(line);
    int column = 0;
    while (offset < end) {
        std::size_t next = offset + 1;
        // The next offset always lies past the continuation bytes, so a click never lands inside a
        // character.
        while (next < end && IsContinuation(Transcript.At(next)))
            ++next;
        const int after = Advance(column, Transcript.At(offset));
        // A character is passed only when the middle of its columns does not lie beyond the click.
        // With wanted 1, a character at 0..1 is passed ((0+1+1)/2 = 1) and the next one at 1..2
        // stops the scan ((1+2+1)/2 = 2).
        if ((column + after + 1) / 2 > wanted)
            break;
        column = after;
        offset = next;
    }
    return offset;
}

void TScreen::ScheduleRefresh() {
    // A running timer is not restarted, so a steady stream still refreshes every RefreshMs instead
    // of being postponed without end.
    if (!RefreshTimer.isActive())
        RefreshTimer.start();
}

void TScreen::RefreshNow() {
    RefreshTimer.stop();
    // The ranges are set first so that ShowCaret scrolls within the new ranges.
    UpdateScrollBars();
    if (FollowPending) {
        FollowPending = false;
        ShowCaret();
    }
    viewport()->update();
}

void TScreen::UpdateScrollBars() {
    // The vertical bar counts lines and the horizontal bar counts pixels. Both ranges are computed
    // in long long and capped at INT_MAX.
    const int visibleLines = std::max(1, viewport()->height() / LineHeight);
    const long long lines = static_cast<long long>(Transcript.LineCount());
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(visibleLines);
    vertical->setSingleStep(1);
    vertical->setRange(
        0, static_cast<int>(std::min<long long>(std::max(0LL, lines - visibleLines), INT_MAX)));
    QScrollBar* horizontal = horizontalScrollBar();
    const long long width = static_cast<long long>(LongestLine) * CharWidth + 2 * Margin;
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(CharWidth);
    horizontal->setRange(0, static_cast<int>(std::min<long long>(
                                std::max(0LL, width - viewport()->width()), INT_MAX)));
}

void TScreen::ShowCaret() {
    const int visibleLines = std::max(1, viewport()->height() / LineHeight);
    const int line = static_cast<int>(std::min<std::size_t>(LineOf(Caret), INT_MAX));
    QScrollBar* vertical = verticalScrollBar();
    if (line < vertical->value())
        vertical->setValue(line);
    else if (line >= vertical->value() + visibleLines)
        vertical->setValue(line - visibleLines + 1);
    const int x = ColumnOf(Caret) * CharWidth + Margin;
    QScrollBar* horizontal = horizontalScrollBar();
    if (x < horizontal->value())
        horizontal->setValue(std::max(0, x - Margin));
    else if (x + CharWidth > horizontal->value() + viewport()->width())
        horizontal->setValue(x + CharWidth - viewport()->width());
}

void TScreen::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette& pal = palette();
    painter.setPen(pal.color(QPalette::Text));
    // Each visible line is drawn from the first character that reaches into view up to a little
    // past the right edge. A selection is drawn by filling its band and drawing the same text
    // again in the highlight colour, clipped to the band.
    const int first = verticalScrollBar()->value();
    const int shift = horizontalScrollBar()->value();
    const int rows = viewport()->height() / LineHeight + 1;
    const std::size_t selectionFrom = std::min(Anchor, Caret);
    const std::size_t selectionTo = std::max(Anchor, Caret);
    const int columns = viewport()->width() / CharWidth + 2;
    for (int row = 0; row < rows; ++row) {
        const std::size_t line = static_cast<std::size_t>(first) + static_cast<std::size_t>(row);
        if (line >= Transcript.LineCount())
            break;
        const std::size_t start = Transcript.LineStart(line);
        const std::size_t end = LineEnd(line);
        const int top = row * LineHeight;
        const int left = Margin - shift;
        // Only the columns in view are shaped and drawn, however long the line.
        const int firstColumn = std::max(0, shift / CharWidth - 1);
        std::size_t from = start;
        int column = 0;
        for (; from < end; ++from) {
            if (IsContinuation(Transcript.At(from)))
                continue;
            const int next = Advance(column, Transcript.At(from));
            if (next > firstColumn)
                break;
            column = next;
        }
        // This may lie left of firstColumn when a tab straddles it, and Expanded pads from here.
        const int shownColumn = column;
        std::size_t upto = from;
        for (; upto < end && column <= shownColumn + columns; ++upto)
            if (!IsContinuation(Transcript.At(upto)))
                column = Advance(column, Transcript.At(upto));
        // The text is extended past continuation bytes so the last character drawn is never cut.
        while (upto < end && IsContinuation(Transcript.At(upto)))
            ++upto;
        const QString text = Expanded(TextBetween(from, upto), shownColumn);
        painter.drawText(left + shownColumn * CharWidth, top + Ascent, text);
        if (selectionFrom == selectionTo || selectionTo <= start || selectionFrom > end)
            continue;
        // The selected part of this line, with the line break as one more column.
        const int selFrom = selectionFrom <= start ? 0 : ColumnOf(selectionFrom);
        // A selection that runs past the end of the line covers one more column for the line
        // break.
        const int selTo = selectionTo > end ? ColumnOf(end) + 1 : ColumnOf(selectionTo);
        const QRect band(left + selFrom * CharWidth, top, (selTo - selFrom) * CharWidth,
                         LineHeight);
        painter.save();
        painter.setClipRect(band);
        painter.fillRect(band, pal.color(QPalette::Highlight));
        painter.setPen(pal.color(QPalette::HighlightedText));
        painter.drawText(left + shownColumn * CharWidth, top + Ascent, text);
        painter.restore();
    }
}

void TScreen::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TScreen::changeEvent(QEvent* event) {
    if (event)
        QAbstractScrollArea::changeEvent(event);
    if (!event || event->type() == QEvent::FontChange) {
        const QFontMetrics metrics(font());
        // Every character is taken to be as wide as 'M'. The minimum of 1 keeps the divisions in
        // OffsetAt, UpdateScrollBars and paintEvent defined.
        CharWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
        LineHeight = std::max(1, metrics.height());
        Ascent = metrics.ascent();
        UpdateScrollBars();
        viewport()->update();
    }
}

void TScreen::scrollContentsBy(int /*dx*/, int /*dy*/) {
    // paintEvent reads the scroll values itself, so a scroll only needs a repaint.
    viewport()->update();
}

void TScreen::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // A left press starts a new selection at the clicked offset.
    Anchor = Caret = OffsetAt(event->position().toPoint());
    Selecting = true;
    viewport()->update();
}

void TScreen::mouseMoveEvent(QMouseEvent* event) {
    if (!Selecting)
        return QAbstractScrollArea::mouseMoveEvent(event);
    Caret = OffsetAt(event->position().toPoint());
    viewport()->update();
}

void TScreen::mouseReleaseEvent(QMouseEvent* event) {
    if (!Selecting || event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    Selecting = false;
    // Where the platform has a selection clipboard, a finished drag selection is placed there, as
    // middle-button paste expects.
    if (HasSelection() && QGuiApplication::clipboard()->supportsSelection())
        CopySelection(QClipboard::Selection);
}
