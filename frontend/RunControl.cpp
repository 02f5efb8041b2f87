// Run control, the screen and the input line.
#include "F_QuendalRemote.h"
#include "Messages.h"
#include "Paths.h"
#include "WindowLogic.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <new>

namespace {

// Read and shown a block at a time, so that a report of any size costs a few MB
// beyond what the screen keeps of it.
constexpr qint64 ReportBlockBytes = qint64{1} << 20;

// Appends the report's lines to the screen (a line ends at CR LF, a lone CR or a
// lone LF; a last line without a break is still a line), each line ended, then
// an empty line. False when the file could not be read to its end;
// what was read is on the screen then.
bool AppendReport(QFile& report, TScreen& screen) {
    QStringDecoder decoder(QStringDecoder::System);
    bool carriageReturnHeld = false; // may be the first half of a CR LF
    bool endsWithBreak = true;       // an empty report ends no line
    while (true) {
        const QByteArray bytes = report.read(ReportBlockBytes);
        if (bytes.isEmpty()) {
            if (report.error() != QFileDevice::NoError)
                return false;
            break;
        }
        QString text = decoder.decode(bytes);
        if (carriageReturnHeld)
            text.prepend(QLatin1Char('\r'));
        carriageReturnHeld = text.endsWith(QLatin1Char('\r'));
        if (carriageReturnHeld)
            text.chop(1);
        const QString piece = NormaliseLineBreaks(text);
        if (piece.isEmpty())
            continue;
        endsWithBreak = piece.endsWith(QLatin1Char('\n'));
        screen.Append(piece, true);
    }
    // The last line's break when it had none, and the empty line the screen ends with.
    const bool lastLineEnded = endsWithBreak && !carriageReturnHeld;
    screen.Append(lastLineEnded ? QStringView(u"\n") : QStringView(u"\n\n"), true);
    return true;
}

std::string Local(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// Re-enables the start button when it goes out of scope, however the scope ends.
class TEnableOnExit final {
public:
    explicit TEnableOnExit(QWidget* button) : Button(button) {}
    ~TEnableOnExit() { Button->setEnabled(true); }
    TEnableOnExit(const TEnableOnExit&) = delete;
    TEnableOnExit& operator=(const TEnableOnExit&) = delete;

private:
    QWidget* Button;
};

} // namespace

void TF_Quendal::B_GoClick(QObject* /*Sender*/) {
    const QString program = E_QuendalPath->text();
    const QFileInfo programInfo(program);
    if (program.isEmpty() || !programInfo.exists() || programInfo.isDir()) {
        ShowMessage(QStringLiteral("Please locate the Quendal executable before proceeding!"));
        return;
    }
    const QString outfile = E_Outfile->text();
    const QString workDir = FolderPart(outfile);
    // The old report is deleted and then written by the run: a report that is
    // one of the run's own files would destroy it.
    const QList<TRunInput> inputs = {
        {E_CrossdatedSeries->text(), QStringLiteral("the crossdated series file")},
        {E_UndatedSeries->text(), QStringLiteral("the undated series file")},
        {program, QStringLiteral("the Quendal executable")}};
    const QString clash = OutfileClash(outfile, workDir, inputs);
    if (!clash.isEmpty()) {
        ShowMessage(QStringLiteral("The out file ") + outfile + QStringLiteral(" is ") + clash +
                    QStringLiteral(". Please choose another out file before proceeding!"));
        return;
    }
    B_Go->setEnabled(false); // no second start while the first waits below
    B_Terminate->setEnabled(true);
    try {
        // The old run ends first, its end and its last output handled on the old
        // screen; the runner drops what it would still deliver once the new run
        // has started, so none of it reaches the new screen or its answers.
        if (Console.Running()) {
            Restarting_ = true;
            const auto restarted = qScopeGuard([this] { Restarting_ = false; });
            Console.Terminate(0);
            WaitUntilIdle();
        }
        if (Closing_)
            return;              // the window was closed during the wait
        B_Go->setEnabled(false); // the killed run's end enabled it
        RemoveEarlierReport(outfile, workDir, inputs);
        Console.SetWorkDir(Local(workDir));
        CurrentSeries = 0;
        OutOfMemory_ = false;
        M_Screen->Clear();
        E_Input->setFocus();
        OptionStep = 0;
        Prompts_.Clear();
        EndInputWait();
        QuendalRun_ = true;
        // From the clear to the new child nothing serves events: nothing can
        // come between them.
        Console.SetCommand(Local(program));
        Console.ClearBuffers();
        ResetOutputDecoder();
        Console.Execute();
    } catch (...) {
        // A start that fails never leaves the user without a start button.
        B_Go->setEnabled(true);
        throw;
    }
}

void TF_Quendal::WaitUntilIdle() {
    // The killed run's end arrives as a call from the runner's thread; the timer
    // only bounds each wait, so nothing spins.
    QTimer tick;
    tick.start(50);
    while (Console.Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TF_Quendal::ConsoleAfterExecute(TConsoleApp* /*Sender*/,
                                     TProcessInformation ProcessInformation) {
    // POSIX has no process handle worth showing: the process id stands in.
    SBar->setText(QStringLiteral("Executed: HProcess: ") +
                  QString::number(ProcessInformation.dwProcessId));
}

void TF_Quendal::ConsoleError(TConsoleApp* /*Sender*/, std::uint32_t /*ErrCode*/,
                              const std::string& Msg) {
    SBar->setText(QString::fromLocal8Bit(Msg));
}

void TF_Quendal::ConsoleTimeOut(TConsoleApp* /*Sender*/, bool& /*Terminate*/) {
    SBar->setText(QStringLiteral("Timeout."));
}

void TF_Quendal::ConsoleDone(TConsoleApp* /*Sender*/, std::uint32_t /*ExitCode*/) {
    const TEnableOnExit enableStart(B_Go);
    EndInputWait();
    Prompts_.Clear();
    if (Closing_)
        return; // no report, no viewer for a child killed as the window closes
    if (Restarting_)
        return; // nor for one killed by a new start: the report is not its own
    if (OutOfMemory_)
        return; // the status line keeps saying why the run stopped
    const QString name = E_Outfile->text();
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        SBar->setText(QStringLiteral("There was a problem locating the out file ") + name +
                      QStringLiteral(". Please check the DOS screen output!"));
        return;
    }
    SBar->setText(QStringLiteral("Outfile ") + name + QStringLiteral(" created"));
    QFile report(name);
    if (!report.open(QIODevice::ReadOnly)) {
        SBar->setText(QStringLiteral("Outfile ") + name +
                      QStringLiteral(" created, but it cannot be read: ") + report.errorString());
        return;
    }
    bool whole = false;
    try {
        whole = AppendReport(report, *M_Screen);
    } catch (const std::bad_alloc&) {
        SBar->setText(QStringLiteral("Outfile ") + name +
                      QStringLiteral(" created, but there is not enough memory to show it all"));
        return;
    }
    if (!whole) {
        SBar->setText(QStringLiteral("Outfile ") + name +
                      QStringLiteral(" created, but it cannot be read: ") + report.errorString());
        return;
    }
    if (CB_OpenOutFile->isChecked())
        Services_->ViewReport(this, QFileInfo(name).absoluteFilePath());
}

void TF_Quendal::B_TerminateClick(QObject* /*Sender*/) {
    Console.Terminate(0);
}

bool TF_Quendal::FormClose(QObject* /*Sender*/) {
    SaveSettings();
    if (Console.Running()) {
        Closing_ = true;
        try {
            Console.Terminate(0);
        } catch (...) {
            Closing_ = false; // the window stays open
            throw;
        }
    }
    Closing_ = true;
    return true;
}

bool TF_Quendal::E_InputKeyDown(QObject* /*Sender*/, QKeyEvent* Key) {
    if (Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter)
        return false;
    if (Restarting_)
        return false; // a start is under way: the line stays for afterwards
    if (!Console.Running()) {
        OutOfMemory_ = false;
        QuendalRun_ = false;
        Console.SetCommand(ShellCommandLine());
        Console.ClearBuffers();
        ResetOutputDecoder();
        Console.Execute();
    }
    // The user answered: what was waiting is not answered again.
    Prompts_.Clear();
    EndInputWait();
    Console.WriteLn(Local(E_Input->text()));
    E_Input->clear();
    E_Input->setFocus();
    return true;
}

void TF_Quendal::M_ScreenEnter(QObject* /*Sender*/) {
    E_Input->setFocus();
}

void TF_Quendal::B_HelpClick(QObject* /*Sender*/) {
    const QString path = QString::fromLocal8Bit(BundledDataDir()) + QStringLiteral("ombrix.pdf");
    if (QFileInfo::exists(path))
        OpenOnDesktop(QUrl::fromLocalFile(path));
    else
        ShowMessage(QStringLiteral("Can\u00B4t locate help file ") + path);
}

void TF_Quendal::cc(QObject* /*Sender*/) {
    M_Screen->SelectAll();
    // As UTF-8 bytes: one copy of the screen's text, however large.
    M_Screen->CopySelection(QClipboard::Clipboard);
    M_Screen->MoveCaretToStart();
    E_Input->setFocus();
}

void TF_Quendal::B_ClearClick(QObject* /*Sender*/) {
    M_Screen->Clear();
    E_Input->setFocus();
}

void TF_Quendal::TB_FontChange(QObject* /*Sender*/) {
    SetScreenFontSize(TB_Font->value());
}

void TF_Quendal::B_FontColorClick(QObject* Sender) {
    E_Input->setFocus();
    const bool fontColor = Sender == B_FontColor;
    const auto chosen = Services_->PickColor(this, fontColor ? ScreenFontColor() : ScreenBkColor());
    if (!chosen)
        return;
    if (fontColor)
        SetScreenFontColor(*chosen);
    else
        SetScreenBkColor(*chosen);
}

QString TF_Quendal::ScreenText() const {
    return M_Screen->Text();
}

void TF_Quendal::ResetOutputDecoder() {
    OutputDecoder_ = QStringDecoder(QStringDecoder::System);
    CarriageReturnEnded_ = false;
}

void TF_Quendal::AppendScreenText(const QString& piece, bool follow) {
    M_Screen->Append(piece, follow);
}

// Out of memory, the screen keeps its text as it was before the piece (TScreen::Append
// adds all of it or nothing), and the run is stopped rather than left to fail on every
// chunk that follows.
void TF_Quendal::ScreenAppend(const std::string& Text) {
    if (OutOfMemory_)
        return;
    try {
        AppendScreenText(NormaliseLineBreaks(QString::fromLocal8Bit(Text)), true);
        if (!Text.empty())
            CarriageReturnEnded_ = false; // an echo stands between the CR and what follows
    } catch (const std::bad_alloc&) {
        StopForLackOfMemory();
    }
}

void TF_Quendal::ScreenAppendFollow(const std::string& Output) {
    if (OutOfMemory_)
        return;
    try {
        const QString text = OutputDecoder_.decode(QByteArrayView(Output));
        QStringView piece(text);
        // The CR that ended the last chunk already showed as a line break: with
        // this LF it is one CR LF, as in the report.
        if (CarriageReturnEnded_ && piece.startsWith(QLatin1Char('\n')))
            piece = piece.mid(1);
        AppendScreenText(NormaliseLineBreaks(piece), true);
        if (!text.isEmpty())
            CarriageReturnEnded_ = text.endsWith(QLatin1Char('\r'));
    } catch (const std::bad_alloc&) {
        StopForLackOfMemory();
    }
}

void TF_Quendal::StopForLackOfMemory() {
    if (OutOfMemory_)
        return;
    OutOfMemory_ = true;
    SBar->setText(QStringLiteral("Out of memory: the run was stopped. The screen shows its "
                                 "output up to that point."));
    if (Console.Running())
        Console.Terminate(0); // a failure is reported through the runner's error event
}
