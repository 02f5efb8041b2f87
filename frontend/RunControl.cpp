// Run control, the screen and the input line.
#include "F_QuendalRemote.h"
#include "WindowLogic.h"

#include <QKeyEvent>
#include <QTextCursor>

void TF_Quendal::B_GoClick(QObject* /*Sender*/) {}

void TF_Quendal::ConsoleAfterExecute(TConsoleApp* /*Sender*/,
                                     TProcessInformation /*ProcessInformation*/) {}

void TF_Quendal::ConsoleError(TConsoleApp* /*Sender*/, std::uint32_t /*ErrCode*/,
                              const std::string& Msg) {
    SBar->setText(QString::fromLocal8Bit(Msg));
}

void TF_Quendal::ConsoleTimeOut(TConsoleApp* /*Sender*/, bool& /*Terminate*/) {
    SBar->setText(QStringLiteral("Timeout."));
}

void TF_Quendal::ConsoleDone(TConsoleApp* /*Sender*/, std::uint32_t /*ExitCode*/) {
    B_Go->setEnabled(true);
}

void TF_Quendal::B_TerminateClick(QObject* /*Sender*/) {
    Console.Terminate(0);
}

bool TF_Quendal::FormClose(QObject* /*Sender*/) {
    SaveSettings();
    if (Console.Running())
        Console.Terminate(0);
    return true;
}

bool TF_Quendal::E_InputKeyDown(QObject* /*Sender*/, QKeyEvent* /*Key*/) {
    return false;
}

void TF_Quendal::M_ScreenEnter(QObject* /*Sender*/) {
    E_Input->setFocus();
}

void TF_Quendal::B_HelpClick(QObject* /*Sender*/) {}

void TF_Quendal::cc(QObject* /*Sender*/) {}

void TF_Quendal::B_ClearClick(QObject* /*Sender*/) {
    M_Screen->clear();
    E_Input->setFocus();
}

void TF_Quendal::TB_FontChange(QObject* /*Sender*/) {
    SetScreenFontSize(TB_Font->value());
}

void TF_Quendal::B_FontColorClick(QObject* /*Sender*/) {}

QString TF_Quendal::ScreenText() const {
    return M_Screen->toPlainText();
}

void TF_Quendal::ResetOutputDecoder() {
    OutputDecoder_ = QStringDecoder(QStringDecoder::System);
}

void TF_Quendal::AppendScreenText(const QString& piece, bool follow) {
    if (!piece.isEmpty()) {
        QTextCursor cursor(M_Screen->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(piece);
    }
    if (follow) {
        QTextCursor end(M_Screen->document());
        end.movePosition(QTextCursor::End);
        M_Screen->setTextCursor(end);
        M_Screen->ensureCursorVisible();
    }
}

void TF_Quendal::ScreenAppend(const std::string& Text) {
    AppendScreenText(NormaliseLineBreaks(QString::fromLocal8Bit(Text)), false);
}

void TF_Quendal::ScreenAppendFollow(const std::string& Output) {
    AppendScreenText(NormaliseLineBreaks(QString(OutputDecoder_.decode(QByteArrayView(Output)))),
                     true);
}
