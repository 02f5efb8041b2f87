#include "ReportView.h"

#include "GraphModels.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace viewer {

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

void ReportView::print(QPrinter* printer) const {
    text_->print(printer);
}

} // namespace viewer
