// Answering the child's questions from the window's settings.
#include "F_QuendalRemote.h"

void TF_Quendal::ConsoleOutput(TConsoleApp* /*Sender*/, const std::string& Output) {
    ScreenAppendFollow(Output);
}

void TF_Quendal::SendLine(const std::string& Text) {
    Console.WriteLn(Text);
    ScreenAppend(Text);
}
