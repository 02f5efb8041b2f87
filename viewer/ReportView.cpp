/*
 * Shows a long report by keeping the whole text in all_, with the offset of each line start in
 * lineStart_. Only a page of at most kPageLines lines is put into the editor. When the text is
 * longer than a page, the separate scroll bar scroll_ stands for the whole text, and the page
 * moves as the reader nears its edge. The selection is held as anchor_ and position_ offsets into
 * all_, so copy, select all, find and the document-end keys work across pages. noteCursor maps the
 * editor's cursor back to those offsets, and showSelection maps them onto the page. settingPage_
 * marks changes the code makes itself, so the editor's signals do not feed back. Printing lays out
 * the whole text apart from the page: the font shrinks until most lines fit, and longer lines wrap
 * behind a drawn hook.
 */
#include "ReportView.h"

#include "GraphModels.h"

#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace viewer {

int PrintLayout::pages() const {
    const auto count = qsizetype(lines.size());
    // Ceiling division with at least one page: 125 lines at 60 per page give (125+59)/60 = 3
    // pages, and no lines give one blank page.
    return std::max<int>(1, int((count + linesPerPage - 1) / linesPerPage));
}

namespace {

// Where the piece of `line` that starts at `from` ends when it may be `width`
// wide: after the last space that keeps over half of what fits, or else after
// the last character that fits; always at least one character on.
qsizetype pieceEnd(const QString& line, qsizetype from, qreal width, const QFontMetricsF& metrics) {
    // Binary search for the largest count of characters from `from` that fits `width`. low starts
    // at 1, so one character is taken even when it does not fit.
    qsizetype low = 1, high = line.size() - from;
    while (low < high) {
        // Rounding the middle up lets low = middle always make progress, so the loop ends.
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(line.mid(from, middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    qsizetype end = from + low;
    if (end >= line.size())
        return line.size();
    // A space is looked for no further back than half of what fits. If 40 characters fit, spaces
    // ending at from+21 to from+40 qualify; an earlier one would leave too short a piece, so the
    // word is cut instead. The space stays at the end of the piece.
    for (qsizetype i = end; i > from + low / 2; --i)
        if (line[i - 1] == QLatin1Char(' '))
            return i;
    // Never part a character made of two UTF-16 units.
    if (line[end - 1].isHighSurrogate())
        end += end - 1 > from ? -1 : 1;
    return end;
}

} // namespace

PrintLayout layOutForPrint(const QString& text, QFont font, QPaintDevice* device, QSizeF pageSize) {
    PrintLayout layout;
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final newline would leave an empty last element, which would print as an extra blank line.
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // All but the longest hundredth of the lines (by their characters: the
    // font gives each the same width) set the size, so that a table stays whole
    // while a stray long line is wrapped rather than shrinking every page.
    std::vector<qsizetype> order;
    order.reserve(size_t(lines.size()));
    // Empty lines do not count toward the width.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            order.push_back(i);
    const QString* widest = nullptr;
    if (!order.empty()) {
        // Index (n-1)*99/100 of the lines sorted by length. With 100 non-empty lines it is 98, so
        // only the single longest line may be wrapped.
        const auto at = order.begin() + std::ptrdiff_t((order.size() - 1) * 99 / 100);
        std::nth_element(order.begin(), at, order.end(), [&](qsizetype a, qsizetype b) {
            return lines[a].size() < lines[b].size();
        });
        widest = &lines[*at];
    }
    qreal size = kPrintPointSize;
    font.setPointSizeF(size);
    if (widest != nullptr) {
        // Shrinks by a quarter point at a time until the chosen line fits or the smallest size is
        // reached.
        while (size > kSmallestPrintPointSize &&
               QFontMetricsF(font, device).horizontalAdvance(*widest) > pageSize.width()) {
            size = std::max(kSmallestPrintPointSize, size - 0.25);
            font.setPointSizeF(size);
        }
    }
    layout.font = font;
    const QFontMetricsF metrics(font, device);
    layout.indent = metrics.horizontalAdvance(QStringLiteral("    "));
    // One line for the page number and one apart from it.
    layout.linesPerPage = std::max(1, int(pageSize.height() / metrics.lineSpacing()) - 2);
    const qreal width = pageSize.width();
    for (const QString& line : lines) {
        // Lines that fit whole are kept as one printed line.
        if (line.isEmpty() || metrics.horizontalAdvance(line) <= width) {
            layout.lines.push_back({line, false});
            continue;
        }
        qsizetype from = 0;
        while (from < line.size()) {
            const bool continues = from > 0;
            const qsizetype end =
                pieceEnd(line, from, width - (continues ? layout.indent : 0), metrics);
            layout.lines.push_back({line.mid(from, end - from), continues});
            from = end;
        }
    }
    return layout;
}

ReportView::ReportView(QWidget* parent) : QWidget(parent) {
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    // Read only: an undo history would only keep a second copy of a large report.
    text_->setUndoRedoEnabled(false);
    text_->setAcceptDrops(false); // a dropped file opens in the window instead
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Keys go through eventFilter on the editor itself; resizes arrive on its viewport.
    text_->installEventFilter(this);
    text_->viewport()->installEventFilter(this);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setObjectName(QStringLiteral("reportScroll"));
    // Shown by updateScrollBar only when the text is longer than a page.
    scroll_->hide();
    outline_ = new QListWidget(this);
    outline_->setToolTip(QStringLiteral("The parts of the report: click one to go to it"));

    auto* page = new QWidget(this);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->setSpacing(0);
    pageRow->addWidget(text_, 1);
    pageRow->addWidget(scroll_);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(outline_);
    splitter->addWidget(page);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({320, 800});

    findBar_ = new QWidget(this);
    findField_ = new QLineEdit(findBar_);
    findField_->setPlaceholderText(QStringLiteral("Find in the report"));
    findField_->setClearButtonEnabled(true);
    auto* previous = new QPushButton(QStringLiteral("Previous"), findBar_);
    auto* next = new QPushButton(QStringLiteral("Next"), findBar_);
    findNote_ = new QLabel(findBar_);
    auto* close = new QToolButton(findBar_);
    close->setText(QStringLiteral("Close"));
    auto* bar = new QHBoxLayout(findBar_);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(new QLabel(QStringLiteral("Find:"), findBar_));
    bar->addWidget(findField_, 1);
    bar->addWidget(previous);
    bar->addWidget(next);
    bar->addWidget(findNote_);
    bar->addWidget(close);
    findBar_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter, 1);
    layout->addWidget(findBar_);

    connect(findField_, &QLineEdit::returnPressed, this, [this] { findNext(false); });
    connect(next, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(previous, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(close, &QToolButton::clicked, this, [this] {
        findBar_->hide();
        text_->setFocus();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), findBar_);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, close, &QToolButton::click);
    // setOutline stores each entry's line number under Qt::UserRole.
    connect(outline_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { goToLine(item->data(Qt::UserRole).toInt()); });
    connect(outline_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { goToLine(item->data(Qt::UserRole).toInt()); });
    // Moving the whole-text bar moves the page and the editor with it.
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int top) { scrollTo(top); });
    connect(text_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ReportView::followEditor);
    connect(text_, &QPlainTextEdit::cursorPositionChanged, this, &ReportView::noteCursor);
    connect(text_, &QPlainTextEdit::selectionChanged, this, &ReportView::noteCursor);
}

void ReportView::setText(const QString& text) {
    clear();
    appendText(text);
    setOutline(reportOutline(text));
}

void ReportView::clear() {
    all_.clear();
    all_.squeeze();
    lineStart_.assign(1, 0);
    lineStart_.shrink_to_fit();
    pageFirst_ = pageLines_ = 0;
    anchor_ = position_ = 0;
    text_->clear();
    setOutline({});
    updateScrollBar();
}

void ReportView::appendText(QStringView piece) {
    // The page not yet full and holding the end takes the piece as it comes.
    const bool onPage =
        pageLines_ < kPageLines && pageFirst_ + std::max(pageLines_, 1) >= lineCount();
    const qsizetype from = all_.size();
    all_ += piece;
    // Each newline starts a line at the offset just after it.
    for (qsizetype i = piece.indexOf(QLatin1Char('\n')); i >= 0;
         i = piece.indexOf(QLatin1Char('\n'), i + 1))
        lineStart_.push_back(from + i + 1);
    if (onPage) { // where the reader is stays put
        QTextCursor end(text_->document());
        end.movePosition(QTextCursor::End);
        // The insertion moves the editor's cursor and scrolling, which noteCursor and followEditor
        // must not take as the reader's.
        settingPage_ = true;
        end.insertText(piece.toString());
        settingPage_ = false;
        pageLines_ = lineCount() - pageFirst_;
        // The page has grown past kPageLines. setPage keeps its first line and trims it to
        // kPageLines, the rest staying only in all_, and scrollTo puts back the line the reader
        // had at the top.
        if (pageLines_ > kPageLines) {
            const int top = topLine();
            setPage(pageFirst_);
            scrollTo(top);
        }
    }
    updateScrollBar();
}

void ReportView::setOutline(const std::vector<OutlineEntry>& outline) {
    outline_->clear();
    for (const OutlineEntry& e : outline) {
        auto* item = new QListWidgetItem(e.title, outline_);
        item->setData(Qt::UserRole, e.line);
        item->setToolTip(e.title);
    }
    outline_->setVisible(outline_->count() > 0);
}

int ReportView::lineOf(qsizetype at) const {
    // The first line start after `at`, less one. With starts {0,5,9}, offset 5 gives 1 and offset
    // 4 gives 0.
    return int(std::upper_bound(lineStart_.begin(), lineStart_.end(), at) - lineStart_.begin()) - 1;
}

qsizetype ReportView::pageStart() const {
    return lineStart_[size_t(pageFirst_)];
}

qsizetype ReportView::pageEnd() const {
    const int end = pageFirst_ + pageLines_;
    // Stops before the newline that ends the page's last line, so the editor gets no extra empty
    // line; the page that holds the end runs to the text's end.
    return end < lineCount() ? lineStart_[size_t(end)] - 1 : all_.size();
}

int ReportView::visibleLines() const {
    // The max with 1 keeps the division away from a zero line spacing.
    const int spacing = std::max(1, QFontMetrics(text_->font()).lineSpacing());
    return std::max(1, text_->viewport()->height() / spacing);
}

int ReportView::topLine() const {
    // With no wrapping the editor's scroll value counts lines, so adding pageFirst_ gives the line
    // in the whole text.
    return pageFirst_ + text_->verticalScrollBar()->value();
}

void ReportView::setPage(int first) {
    // The clamp keeps a page full when the text has kPageLines lines or more.
    first = std::clamp(first, 0, std::max(0, lineCount() - kPageLines));
    settingPage_ = true;
    pageFirst_ = first;
    pageLines_ = std::min(kPageLines, lineCount() - first);
    // setPlainText resets the editor's cursor, so showSelection puts the selection back.
    text_->setPlainText(all_.mid(pageStart(), pageEnd() - pageStart()));
    settingPage_ = false;
    showSelection();
    updateScrollBar();
}

void ReportView::showSelection() {
    const qsizetype start = pageStart(), length = pageEnd() - start;
    QTextCursor cursor(text_->document());
    // Offsets are clamped to the page, so a selection reaching beyond it shows up to the page's
    // edge.
    cursor.setPosition(int(std::clamp(anchor_ - start, qsizetype(0), length)));
    cursor.setPosition(int(std::clamp(position_ - start, qsizetype(0), length)),
                       QTextCursor::KeepAnchor);
    // Where the reader is stays put: the cursor may be off the page.
    const int top = text_->verticalScrollBar()->value();
    settingPage_ = true;
    text_->setTextCursor(cursor);
    text_->verticalScrollBar()->setValue(top);
    settingPage_ = false;
}

void ReportView::noteCursor() {
    if (settingPage_)
        return;
    const QTextCursor cursor = text_->textCursor();
    const qsizetype start = pageStart(), end = pageEnd();
    position_ = start + cursor.position();
    // A selection that reaches beyond the page keeps its far end.
    const bool anchorOff = anchor_ < start || anchor_ > end;
    const qsizetype shownAnchor = std::clamp(anchor_ - start, qsizetype(0), end - start);
    // The stored anchor is kept only when it lies off the page and the editor still has it at the
    // clamped edge. For example, with anchor_ at 100 and the page starting at 500, extending the
    // selection keeps 100. A click, where anchor equals position, always resets it.
    if (cursor.anchor() == cursor.position() || !anchorOff || cursor.anchor() != shownAnchor)
        anchor_ = start + cursor.anchor();
}

void ReportView::updateScrollBar() {
    const bool whole = lineCount() <= kPageLines;
    // A text of one page uses the editor's own scroll bar; a longer one uses scroll_.
    text_->setVerticalScrollBarPolicy(whole ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    scroll_->setVisible(!whole);
    if (whole)
        return;
    // Quiet, so setting the range or value does not call scrollTo.
    const QSignalBlocker quiet(scroll_);
    const int shown = visibleLines();
    // As far as the editor goes where its page holds the end.
    const int last = pageFirst_ + pageLines_ >= lineCount()
                         ? pageFirst_ + text_->verticalScrollBar()->maximum()
                         : lineCount() - shown;
    scroll_->setRange(0, std::max(0, last));
    scroll_->setPageStep(shown);
    scroll_->setValue(topLine());
}

void ReportView::followEditor() {
    if (settingPage_)
        return;
    updateScrollBar();
    // pageMovePending_ keeps to one queued page move at a time.
    if (lineCount() <= kPageLines || pageMovePending_)
        return;
    // Nearing the page's edge (by scrolling, or a cursor moved past it): the
    // page moves on a later turn, not inside the editor's own scrolling.
    const int top = topLine(), margin = kPageLines / 4;
    const bool nearStart = pageFirst_ > 0 && top - pageFirst_ < margin;
    const bool nearEnd = pageFirst_ + pageLines_ < lineCount() &&
                         pageFirst_ + pageLines_ - (top + visibleLines()) < margin;
    if (!nearStart && !nearEnd)
        return;
    pageMovePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pageMovePending_ = false;
            scrollTo(topLine(), true);
        },
        Qt::QueuedConnection);
}

void ReportView::scrollTo(int top, bool recentre) {
    if (settingPage_)
        return;
    const int shown = visibleLines(), margin = kPageLines / 4;
    // The page is rebuilt, centred on the visible lines, when they would not all lie on it. With
    // recentre it is also rebuilt when they lie within a quarter page of an edge that has more
    // text beyond.
    const bool onPage = top >= pageFirst_ && top + shown <= pageFirst_ + pageLines_;
    const bool roomy = (pageFirst_ == 0 || top - pageFirst_ >= margin) &&
                       (pageFirst_ + pageLines_ >= lineCount() ||
                        pageFirst_ + pageLines_ - (top + shown) >= margin);
    if (!onPage || (recentre && !roomy))
        setPage(top - (kPageLines - shown) / 2);
    settingPage_ = true;
    text_->verticalScrollBar()->setValue(top - pageFirst_);
    settingPage_ = false;
    updateScrollBar();
}

void ReportView::selectWhole(qsizetype anchor, qsizetype position, bool toTop) {
    anchor_ = anchor;
    position_ = position;
    const int line = lineOf(position), shown = visibleLines();
    // Margins apply only at page edges with more text beyond. They are capped at how far the text
    // exceeds a page.
    const int margin = std::min(kPageLines / 4, std::max(0, lineCount() - kPageLines));
    if (line < pageFirst_ + (pageFirst_ > 0 ? margin : 0) ||
        line + shown >
            pageFirst_ + pageLines_ - (pageFirst_ + pageLines_ < lineCount() ? margin : 0))
        setPage(line - (kPageLines - shown) / 2);
    else
        showSelection();
    if (toTop) {
        settingPage_ = true;
        text_->verticalScrollBar()->setValue(line - pageFirst_);
        settingPage_ = false;
    } else {
        // Without toTop the editor scrolls only as far as needed to show the cursor.
        text_->ensureCursorVisible();
    }
    updateScrollBar();
}

void ReportView::copy() const {
    if (anchor_ == position_)
        return;
    const qsizetype from = std::min(anchor_, position_);
    // Copies from the whole text, so a selection spanning pages comes out whole, which the
    // editor's own copy of one page could not do.
    QGuiApplication::clipboard()->setText(all_.mid(from, std::abs(position_ - anchor_)));
}

void ReportView::selectAll() {
    anchor_ = 0;
    position_ = all_.size();
    showSelection();
}

bool ReportView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_->viewport() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &ReportView::updateScrollBar, Qt::QueuedConnection);
    if (watched != text_ || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    if (key->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    // The ends of the whole text, not of the page.
    const bool toStart = key->matches(QKeySequence::MoveToStartOfDocument) ||
                         key->matches(QKeySequence::SelectStartOfDocument);
    const bool toEnd = key->matches(QKeySequence::MoveToEndOfDocument) ||
                       key->matches(QKeySequence::SelectEndOfDocument);
    // Only a text longer than a page needs this; otherwise the editor's own handling reaches the
    // ends.
    if (lineCount() > kPageLines && (toStart || toEnd)) {
        const bool select = key->matches(QKeySequence::SelectStartOfDocument) ||
                            key->matches(QKeySequence::SelectEndOfDocument);
        const qsizetype to = toStart ? 0 : all_.size();
        // With select the anchor stays, extending the selection; otherwise the cursor moves to the
        // end with nothing selected.
        selectWhole(select ? anchor_ : to, to);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ReportView::showFind() {
    findBar_->show();
    const qsizetype length = std::abs(position_ - anchor_);
    const QString selected =
        all_.mid(std::min(anchor_, position_), std::min<qsizetype>(length, 200));
    // Only a one-line selection of at most 200 characters fills the field.
    if (!selected.isEmpty() && length <= 200 && !selected.contains(QLatin1Char('\n')))
        findField_->setText(selected);
    findField_->setFocus(Qt::ShortcutFocusReason);
    findField_->selectAll();
}

void ReportView::setFindText(const QString& text) {
    findField_->setText(text);
}

bool ReportView::findNext(bool backwards) {
    const QString what = findField_->text();
    findNote_->clear();
    if (what.isEmpty())
        return false;
    // Over the whole text, as the editor's find does (letters in either case).
    const qsizetype start = std::min(anchor_, position_), end = std::max(anchor_, position_);
    // Forward search starts at the selection's end, so Next moves past the current match. Backward
    // search starts just before its start; at offset 0 there is nothing before.
    qsizetype at = backwards
                       ? (start > 0 ? all_.lastIndexOf(what, start - 1, Qt::CaseInsensitive) : -1)
                       : all_.indexOf(what, end, Qt::CaseInsensitive);
    if (at < 0) {
        // Round the end once, as editors do.
        at = backwards ? all_.lastIndexOf(what, -1, Qt::CaseInsensitive)
                       : all_.indexOf(what, 0, Qt::CaseInsensitive);
        if (at < 0) {
            findNote_->setText(QStringLiteral("not found"));
            return false;
        }
        findNote_->setText(backwards ? QStringLiteral("from the end")
                                     : QStringLiteral("from the top"));
    }
    selectWhole(at, at + what.size());
    return true;
}

void ReportView::zoom(int steps) {
    if (steps == 0) {
        // Zero undoes every step taken so far. The cumulative steps are clamped to -6 through 20,
        // and a negative zoomIn zooms out.
        text_->zoomOut(zoom_);
        zoom_ = 0;
    } else {
        const int wanted = std::clamp(zoom_ + steps, -6, 20);
        text_->zoomIn(wanted - zoom_);
        zoom_ = wanted;
    }
    // The line height changed, and with it how many lines show.
    updateScrollBar();
}

void ReportView::goToLine(int line) {
    if (line < 0 || line >= lineCount())
        return;
    // The heading at the top rather than wherever it comes into view.
    selectWhole(lineStart_[size_t(line)], lineStart_[size_t(line)], true);
    text_->setFocus();
}

int ReportView::currentLine() const {
    return lineOf(position_);
}

bool ReportView::print(QPrinter* printer) const {
    return print(printer, printer->resolution(), printer->fromPage(), printer->toPage(),
                 printer->docName());
}

bool ReportView::print(QPagedPaintDevice* printer, int resolution, int fromPage, int toPage,
                       const QString& name) const {
    const QRectF page = printer->pageLayout().paintRectPixels(resolution);
    const PrintLayout layout = layOutForPrint(all_, text_->font(), printer, page.size());
    const int pages = layout.pages();
    // A fromPage of 0 prints every page; a toPage of 0 prints to the end.
    int first = 1, last = pages;
    if (fromPage > 0) {
        first = std::max(1, fromPage);
        last = std::min(pages, toPage > 0 ? toPage : pages);
    }
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    painter.setFont(layout.font);
    const QFontMetricsF metrics(layout.font, printer);
    const qreal step = metrics.lineSpacing();
    QPen hook(QColor(0x80, 0x80, 0x80));
    hook.setWidthF(std::max<qreal>(1, metrics.lineWidth()));
    for (int p = first; p <= last; ++p) {
        if (p > first && !printer->newPage())
            return false;
        // Page p holds printed lines from (p-1) times linesPerPage.
        const qsizetype from = qsizetype(p - 1) * layout.linesPerPage;
        const qsizetype to =
            std::min<qsizetype>(from + layout.linesPerPage, qsizetype(layout.lines.size()));
        // The first baseline sits one ascent down, so the first line's top meets the page's top.
        qreal baseline = metrics.ascent();
        for (qsizetype i = from; i < to; ++i, baseline += step) {
            const PrintedLine& line = layout.lines[size_t(i)];
            qreal x = 0;
            if (line.continues) {
                // A hook drawn, not written, so that a copy of the text is the report's.
                const qreal left = layout.indent * 0.3, right = layout.indent * 0.8;
                const qreal top = baseline - metrics.xHeight() * 1.5,
                            middle = baseline - metrics.xHeight() * 0.5;
                painter.setPen(hook);
                painter.drawPolyline(
                    QPolygonF({QPointF(left, top), QPointF(left, middle), QPointF(right, middle)}));
                painter.setPen(Qt::black);
                x = layout.indent;
            }
            painter.drawText(QPointF(x, baseline), line.text);
        }
        // Drawn in the bottom line, which linesPerPage leaves free.
        const QString footer =
            name.isEmpty() ? QStringLiteral("page %1 of %2").arg(p).arg(pages)
                           : QStringLiteral("%1, page %2 of %3").arg(name).arg(p).arg(pages);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, page.height() - step, page.width(), step),
                         Qt::AlignHCenter | Qt::AlignBottom, footer);
    }
    return painter.end();
}

} // namespace viewer
