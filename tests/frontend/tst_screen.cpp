// The screen's transcript: its lines against a plain string, the size limit that drops the
// oldest lines behind a marker, an append that runs out of memory part way (the failure is
// injected through this program's own operator new), the window stopping a run whose output
// no longer fits, and a report read in blocks.
#include "F_QuendalRemote.h"
#include "Screen.h"
#include "ScreenText.h"
#include "QtTestMain.h"
#include "WindowTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Allocation failures on demand, on the thread that asks for them only.
thread_local long FailAfter = -1;         // fail the allocation when this reaches 0
thread_local bool FailEveryBlock = false; // fail every transcript block

// The transcript's blocks that are allocated and not freed yet.
std::mutex BlocksMutex;
std::array<void*, 4096> Blocks{};

void RememberBlock(void* block) {
    const std::lock_guard lock(BlocksMutex);
    *std::find(Blocks.begin(), Blocks.end(), nullptr) = block;
}

std::size_t AllocatedSize(void* memory) {
#ifdef _WIN32
    return _msize(memory);
#else
    return malloc_usable_size(memory);
#endif
}

void ForgetBlock(void* memory) {
    if (!memory || AllocatedSize(memory) < TScreenText::BlockBytes)
        return;
    const std::lock_guard lock(BlocksMutex);
    const auto found = std::find(Blocks.begin(), Blocks.end(), memory);
    if (found != Blocks.end())
        *found = nullptr;
}

long LiveBlocks() {
    const std::lock_guard lock(BlocksMutex);
    return static_cast<long>(Blocks.size()) - std::count(Blocks.begin(), Blocks.end(), nullptr);
}

class TFailAllocations final {
public:
    // Fails the allocation after `successes` more.
    explicit TFailAllocations(long successes) { FailAfter = successes; }
    ~TFailAllocations() { FailAfter = -1; }
    TFailAllocations(const TFailAllocations&) = delete;
    TFailAllocations& operator=(const TFailAllocations&) = delete;
};

} // namespace

void* operator new(std::size_t size) {
    if (FailAfter >= 0 && FailAfter-- == 0)
        throw std::bad_alloc();
    if (size == TScreenText::BlockBytes && FailEveryBlock)
        throw std::bad_alloc();
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    if (size == TScreenText::BlockBytes)
        RememberBlock(memory);
    return memory;
}

void operator delete(void* memory) noexcept {
    ForgetBlock(memory);
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    operator delete(memory);
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete[](void* memory) noexcept {
    operator delete(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    operator delete(memory);
}

namespace {

using Pieces = std::vector<std::string>;

// Everything a reader of the transcript can see, to compare before and after.
struct TSnapshot {
    std::string Text;
    std::vector<std::size_t> Starts;
    std::vector<std::size_t> Ends;
    bool operator==(const TSnapshot&) const = default;
};

TSnapshot Snapshot(const TScreenText& text) {
    TSnapshot s{text.Copy(0, text.Size()), {}, {}};
    for (std::size_t line = 0; line < text.LineCount(); ++line) {
        s.Starts.push_back(text.LineStart(line));
        s.Ends.push_back(text.LineEnd(line));
    }
    return s;
}

// The transcript's lines, offsets and bytes agree with the plain text `expected`.
void CheckAgainst(const TScreenText& text, const std::string& expected) {
    QCOMPARE(text.Size(), expected.size());
    QVERIFY(text.Copy(0, text.Size()) == expected);
    std::size_t start = 0;
    std::size_t line = 0;
    while (true) {
        const std::size_t end = std::min(expected.find('\n', start), expected.size());
        QCOMPARE(text.LineStart(line), start);
        QCOMPARE(text.LineEnd(line), end);
        QCOMPARE(text.LineOf(start), line);
        QCOMPARE(text.LineOf(end), line);
        QCOMPARE(text.LineOf(start + (end - start) / 2), line);
        if (end == expected.size())
            break;
        start = end + 1;
        ++line;
    }
    QCOMPARE(text.LineCount(), line + 1);
}

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Numbered lines of `width` characters, "\n" included.
std::string NumberedLines(int from, int count, int width) {
    std::string out;
    for (int i = from; i < from + count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(static_cast<std::size_t>(width - 1), '.');
        out += line + '\n';
    }
    return out;
}

// Cuts `text` into pieces of varying sizes, as a pipe delivers it.
Pieces Chop(const std::string& text) {
    Pieces pieces;
    std::size_t size = 1;
    for (std::size_t at = 0; at < text.size(); at += size, size = size * 7 % 65521 + 1)
        pieces.push_back(text.substr(at, size));
    return pieces;
}

} // namespace

class TestScreen : public QObject {
    Q_OBJECT
private slots:
    void linesAgreeWithTheText_data();
    void linesAgreeWithTheText();
    void limitDropsOldestLinesBehindAMarker();
    void lineLongerThanTheLimitIsCutAtACharacter();
    void droppedBlocksAreFreed();
    void appendOutOfMemoryLeavesTextAsItWas();
    void screenKeepsSelectionOnTheSameTextAfterADrop();
    void screenAppendOutOfMemoryChangesNothing();
    void outOfMemoryStopsTheRunOnce();
    void reportReadInBlocks();
};

void TestScreen::linesAgreeWithTheText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("one character lines, as yes writes")
        << QByteArray::fromStdString(Repeat("y\n", 100000));
    QTest::newRow("report lines") << QByteArray::fromStdString(NumberedLines(0, 20000, 80));
    QTest::newRow("empty lines") << QByteArray::fromStdString(std::string(30000, '\n'));
    QTest::newRow("lines longer than a group and a block") << QByteArray::fromStdString(
        "a\n" + std::string(5000, 'b') + "\n\n" + std::string(3 * TScreenText::BlockBytes, 'c') +
        "\nd\n" + std::string(TScreenText::GroupBytes - 1, 'e') + "\nf");
    QTest::newRow("no line break at all")
        << QByteArray::fromStdString(std::string(TScreenText::BlockBytes + 17, 'x'));
    QTest::newRow("nothing") << QByteArray();
}

void TestScreen::linesAgreeWithTheText() {
    QFETCH(QByteArray, text);
    const std::string expected = text.toStdString();
    TScreenText transcript;
    for (const std::string& piece : Chop(expected))
        transcript.Append(piece);
    CheckAgainst(transcript, expected);
    QCOMPARE(transcript.DroppedLines(), 0u);
    QVERIFY(!transcript.HasMarker());

    transcript.Clear();
    CheckAgainst(transcript, "");
    transcript.Append("again\n");
    CheckAgainst(transcript, "again\n");
}

void TestScreen::limitDropsOldestLinesBehindAMarker() {
    constexpr std::size_t Limit = 64 * 1024;
    TScreenText transcript;
    transcript.SetSizeLimit(Limit);
    constexpr int Lines = 5000;
    const std::string all = NumberedLines(0, Lines, 100);
    for (const std::string& piece : Chop(all)) {
        transcript.Append(piece);
        QVERIFY(transcript.Size() <= Limit);
    }
    QVERIFY(transcript.HasMarker());
    const std::string text = transcript.Copy(0, transcript.Size());
    // The marker, then whole lines up to the very last one, none missing in between.
    const std::size_t markerEnd = text.find('\n') + 1;
    const std::string kept = text.substr(markerEnd);
    const auto dropped = static_cast<int>(transcript.DroppedLines());
    QVERIFY(dropped > 0);
    QCOMPARE(kept, NumberedLines(dropped, Lines - dropped, 100));
    QCOMPARE(transcript.DroppedBytes(), static_cast<std::uint64_t>(dropped) * 100);
    const QString marker = QString::fromStdString(text.substr(0, markerEnd - 1));
    QVERIFY2(marker.contains(QString::number(dropped) + " lines"), qPrintable(marker));
    QVERIFY2(marker.contains("dropped"), qPrintable(marker));
    CheckAgainst(transcript, text);
}

void TestScreen::lineLongerThanTheLimitIsCutAtACharacter() {
    constexpr std::size_t Limit = 64 * 1024;
    TScreenText transcript;
    transcript.SetSizeLimit(Limit);
    transcript.Append("first\nsecond\n");
    // Two-byte characters, in pieces of odd sizes that split them.
    const std::string line = Repeat("\xC3\xA9", 3 * Limit);
    for (const std::string& piece : Chop(line))
        transcript.Append(piece);
    QVERIFY(transcript.Size() <= Limit);
    QCOMPARE(transcript.LineCount(), 2u); // the marker and what is left of the long line
    QCOMPARE(transcript.DroppedLines(), 2u);
    const std::string rest = transcript.Copy(transcript.LineStart(1), transcript.LineEnd(1));
    QVERIFY(!rest.empty());
    QCOMPARE(rest, Repeat("\xC3\xA9", rest.size() / 2)); // starts at a whole character
    transcript.Append("\nafter\n");
    CheckAgainst(transcript, transcript.Copy(0, transcript.Size()));
    QCOMPARE(transcript.Copy(transcript.LineStart(2), transcript.LineEnd(2)), std::string("after"));
}

void TestScreen::droppedBlocksAreFreed() {
    const long before = LiveBlocks();
    {
        TScreenText transcript;
        transcript.SetSizeLimit(4 * TScreenText::BlockBytes);
        const std::string lines = NumberedLines(0, 10000, 100); // about 1 MB
        for (int i = 0; i < 40; ++i) {
            transcript.Append(lines);
            QVERIFY(LiveBlocks() - before <= 5);
        }
        QVERIFY(transcript.DroppedLines() >= 30 * 10000);
    }
    QCOMPARE(LiveBlocks(), before);
}

void TestScreen::appendOutOfMemoryLeavesTextAsItWas() {
    TScreenText transcript;
    // Near the end of the first block, so that the piece needs new blocks and new
    // index entries.
    transcript.Append(std::string(TScreenText::BlockBytes - 100, 'a') + "\nb\n");
    const std::string piece = NumberedLines(0, 30000, 80); // over two blocks
    const TSnapshot before = Snapshot(transcript);
    int failures = 0;
    for (long successes = 0;; ++successes) {
        bool failed = false;
        {
            const TFailAllocations fail(successes);
            try {
                transcript.Append(piece);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
        if (!failed)
            break;
        ++failures;
        QVERIFY2(Snapshot(transcript) == before, qPrintable(QString::number(successes)));
    }
    QVERIFY(failures >= 3); // blocks and index entries were all tried
    CheckAgainst(transcript, before.Text + piece);
}

void TestScreen::screenKeepsSelectionOnTheSameTextAfterADrop() {
    TScreen screen;
    screen.SetSizeLimit(64 * 1024);
    screen.Append(QString::fromStdString(NumberedLines(0, 500, 100)), true);
    screen.SelectAll();
    const QString selectedBefore = screen.SelectedText();
    // Not followed: the selection stays, less what the limit dropped.
    screen.Append(QString::fromStdString(NumberedLines(500, 200, 100)), false);
    const QString text = screen.Text();
    QVERIFY(text.startsWith("[earlier output dropped: "));
    QCOMPARE(screen.LineCount(), text.count('\n') + 1);
    const QString selected = screen.SelectedText();
    QVERIFY(selectedBefore.endsWith(selected.mid(selected.indexOf('\n') + 1)));
    QVERIFY(text.startsWith(selected));
    QCOMPARE(screen.Line(1), text.section('\n', 1, 1));
    screen.Append(u"end", true);
    QVERIFY(screen.CaretAtEnd());
    QCOMPARE(screen.Line(screen.LineCount() - 1), QString("end"));
}

void TestScreen::screenAppendOutOfMemoryChangesNothing() {
    TScreen screen;
    screen.Append(QString(TScreenText::BlockBytes - 10, QLatin1Char('a')), true);
    screen.Append(u"\nb", false);
    const QString text = screen.Text();
    const qsizetype lines = screen.LineCount();
    FailEveryBlock = true;
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, screen.Append(u"0123456789abcdef\nmore\n", true));
    FailEveryBlock = false;
    QCOMPARE(screen.Text(), text);
    QCOMPARE(screen.LineCount(), lines);
    QVERIFY(!screen.CaretAtEnd()); // the caret was not moved either
    screen.Append(u"\nc", true);
    QCOMPARE(screen.Text(), text + "\nc");
}

// `yes` typed into the input line: memory for the screen runs out, and the run is stopped
// with one status line and no message box, the screen whole.
void TestScreen::outOfMemoryStopsTheRunOnce() {
#ifdef _WIN32
    QSKIP("needs a POSIX shell with yes");
#endif
    const TTemporarySettings settings;
    TMessageCatcher messages;
    TF_Quendal w;
    w.SetServices(std::make_unique<TFakeServices>());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.E_Input->setText("yes");
    FailEveryBlock = true; // only here, on the window's thread
    QTest::keyClick(w.E_Input, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), 20000);
    FailEveryBlock = false;
    const QString stopped = w.SBar->text();
    QVERIFY2(stopped.startsWith("Out of memory: the run was stopped"), qPrintable(stopped));
    QCOMPARE(messages.Messages, QStringList());
    const QString text = w.ScreenText();
    QCOMPARE(w.M_Screen->LineCount(), text.count('\n') + 1);
    QVERIFY(text.contains("y\ny\ny\n"));
    QCOMPARE(text.section('\n', -2, -2), QString("y"));

    // The next run starts afresh.
    w.E_Input->setText("echo next-run");
    QTest::keyClick(w.E_Input, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(w.ScreenText().contains("next-run\n"), 20000);
    QVERIFY(!w.SBar->text().startsWith("Out of memory"));
    w.Console.Terminate(0);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), 20000);
    QCOMPARE(messages.Messages, QStringList());
}

// A report larger than the blocks it is read in, with a CR LF and a two-byte character
// each split between two blocks, reads as the whole file would.
void TestScreen::reportReadInBlocks() {
    const TTemporarySettings settings;
    const QString name = settings.Dir.filePath("report.out");
    constexpr qsizetype Block = qsizetype{1} << 20;
    QByteArray report(Block - 1, 'a');
    report += "\r\n";
    report += QByteArray(Block - 3, 'b');
    report += "\xC3\xA9\rlast";
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(report), report.size());
    file.close();
    TF_Quendal w;
    w.SetServices(std::make_unique<TFakeServices>());
    w.E_Outfile->setText(name);
    w.CB_OpenOutFile->setChecked(false);
    w.B_ClearClick(nullptr);
    w.ConsoleDone(&w.Console, 0);
    QCOMPARE(w.SBar->text(), "Outfile " + name + " created");
    const QString expected = QString(Block - 1, QLatin1Char('a')) + "\n" +
                             QString(Block - 3, QLatin1Char('b')) +
                             QString::fromUtf8("\xC3\xA9\nlast\n\n");
    QVERIFY(w.ScreenText() == expected);
    QCOMPARE(w.M_Screen->LineCount(), 5);
}

QR_TEST_MAIN(TestScreen)
#include "tst_screen.moc"
