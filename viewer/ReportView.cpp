#include "ReportView.h"

#include "GraphModels.h"

#include <QAction>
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
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace viewer {

int PrintLayout::pages() const {
    const auto count = qsizetype(lines.size());
    return std::max<int>(1, int((count + linesPerPage - 1) / linesPerPage));
}

namespace {

// Where the piece of `line` that starts at `from` ends when it may be `width`
// wide: after the last space that keeps over half of what fits, or else after
// the last character that fits; always at least one character on.
qsizetype pieceEnd(const QString& line, qsizetype from, qreal width, const QFontMetricsF& metrics) {
    qsizetype low = 1, high = line.size() - from;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(line.mid(from, middle)) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    qsizetype end = from + low;
    if (end >= line.size())
        return line.size();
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
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            order.push_back(i);
    const QString* widest = nullptr;
    if (!order.empty()) {
        const auto at = order.begin() + std::ptrdiff_t((order.size() - 1) * 99 / 100);
        std::nth_element(order.begin(), at, order.end(), [&](qsizetype a, qsizetype b) {
            return lines[a].size() < lines[b].size();
        });
        widest = &lines[*at];
    }
    qreal size = kPrintPointSize;
    font.setPointSizeF(size);
    if (widest != nullptr) {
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
    outline_ = new QListWidget(this);
    outline_->setToolTip(QStringLiteral("The parts of the report: click one to go to it"));

    auto* splitter = new QSplitter(this);
    splitter->addWidget(outline_);
    splitter->addWidget(text_);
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
    connect(outline_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { goToLine(item->data(Qt::UserRole).toInt()); });
    connect(outline_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { goToLine(item->data(Qt::UserRole).toInt()); });
}

void ReportView::setText(const QString& text) {
    text_->setPlainText(text);
    setOutline(reportOutline(text));
}

void ReportView::clear() {
    text_->clear();
    setOutline({});
}

void ReportView::appendText(QStringView piece) {
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(piece.toString());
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

QString ReportView::text() const {
    return text_->toPlainText();
}

void ReportView::showFind() {
    findBar_->show();
    const QString selected = text_->textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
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
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (text_->find(what, flags))
        return true;
    // Round the end once, as editors do.
    const QTextCursor kept = text_->textCursor();
    QTextCursor from(text_->document());
    from.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    text_->setTextCursor(from);
    if (text_->find(what, flags)) {
        findNote_->setText(backwards ? QStringLiteral("from the end")
                                     : QStringLiteral("from the top"));
        return true;
    }
    text_->setTextCursor(kept);
    findNote_->setText(QStringLiteral("not found"));
    return false;
}

void ReportView::zoom(int steps) {
    if (steps == 0) {
        text_->zoomOut(zoom_);
        zoom_ = 0;
        return;
    }
    const int wanted = std::clamp(zoom_ + steps, -6, 20);
    text_->zoomIn(wanted - zoom_);
    zoom_ = wanted;
}

void ReportView::goToLine(int line) {
    const QTextBlock block = text_->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    text_->setTextCursor(cursor);
    // Put the heading at the top rather than wherever it comes into view.
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
    text_->setTextCursor(cursor);
    text_->ensureCursorVisible();
    text_->setFocus();
}

int ReportView::currentLine() const {
    return text_->textCursor().blockNumber();
}

bool ReportView::print(QPrinter* printer) const {
    return print(printer, printer->resolution(), printer->fromPage(), printer->toPage(),
                 printer->docName());
}

bool ReportView::print(QPagedPaintDevice* printer, int resolution, int fromPage, int toPage,
                       const QString& name) const {
    const QRectF page = printer->pageLayout().paintRectPixels(resolution);
    const PrintLayout layout =
        layOutForPrint(text_->toPlainText(), text_->font(), printer, page.size());
    const int pages = layout.pages();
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
        const qsizetype from = qsizetype(p - 1) * layout.linesPerPage;
        const qsizetype to =
            std::min<qsizetype>(from + layout.linesPerPage, qsizetype(layout.lines.size()));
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
