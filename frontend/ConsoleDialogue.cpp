// Answering the child's questions from the window's settings.
#include "F_QuendalRemote.h"

#include "Dialogue.h"

#include <new>

namespace {

// Texts go to the child as the bytes the window holds them in (UTF-8), the same
// bytes the child writes back when it names a file, so names match either way.
std::string Bytes(const QString& text) {
    return text.toStdString();
}

} // namespace

// The controls' values as they are now: a chunk is answered from what the user
// has set at the moment it arrives, not at the start of the run.
static TDialogueSettings CurrentSettings(const TF_Quendal& w) {
    TDialogueSettings s;
    s.Title = Bytes(w.E_Title->text());
    s.JobName = Bytes(w.E_JobName->text());
    s.CrossdatedSeries = Bytes(w.E_CrossdatedSeries->text());
    s.UndatedSeries = Bytes(w.E_UndatedSeries->text());
    s.Outfile = Bytes(w.E_Outfile->text());
    s.FileTypeCD = w.CHB_FileTypeCD->isChecked();
    s.FileTypeUD = w.CHB_FileTypeUD->isChecked();
    s.CDFileType = w.CB_CDFileType->currentIndex();
    s.UDFileType = w.CB_UDFileType->currentIndex();
    s.AutoRegressive = w.CB_AutoRegressive->isChecked();
    s.OmitRings = w.CB_OmitRings->isChecked();
    s.LogTransform = w.CB_LogTransform->isChecked();
    s.FirstDifference = w.CB_FirstDifference->isChecked();
    s.IncludeAbsent = w.CB_IncludeAbsent->isChecked();
    s.ListMeasurements = w.CB_ListMeasurements->isChecked();
    s.ListUSHC = w.RB_ListUSHC->isChecked();
    s.SaveC = w.RB_SaveC->isChecked();
    s.SaveTwo = w.RB_SaveTwo->isChecked();
    s.SaveNo = w.RB_SaveNo->isChecked();
    s.Pearson = w.RB_Pearson->isChecked();
    for (int i = 0; i < static_cast<int>(s.OutSettings.size()) && i < w.CLB_OutSettings->count();
         ++i)
        s.OutSettings[static_cast<std::size_t>(i)] =
            w.CLB_OutSettings->item(i)->checkState() == Qt::Checked;
    s.Spline = w.FE_Spline->Value();
    s.SegmentLength = w.FE_SegmentLength->Value();
    s.LagLength = w.FE_LagLength->Value();
    s.CritLevel = w.FE_CritLevel->Value();
    return s;
}

void TF_Quendal::ConsoleOutput(TConsoleApp* /*Sender*/, const std::string& Output) {
    ScreenAppendFollow(Output);
    if (OutOfMemory_)
        return; // the run is being stopped: nothing more is answered

    try {
        TDialogueState state{CurrentSeries, OptionStep};
        const std::vector<std::string> answers =
            Prompts_.Add(Output, CurrentSettings(*this), state);
        CurrentSeries = state.CurrentSeries;
        OptionStep = state.OptionStep;
        if (answers.empty()) {
            // Each output starts the wait afresh: only a child that has gone
            // quiet after a question the window did not know is told about.
            if (QuendalRun_ && Prompts_.Waiting())
                InputWait_.start();
            return;
        }
        EndInputWait();
        for (const std::string& answer : answers)
            SendLine(answer);
    } catch (const std::bad_alloc&) {
        StopForLackOfMemory();
    }
}

void TF_Quendal::SetupInputWait() {
    InputWait_.setSingleShot(true);
    InputWait_.setInterval(InputWaitMs);
    connect(&InputWait_, &QTimer::timeout, this, [this] {
        if (!Console.Running() || OutOfMemory_)
            return;
        StatusBeforeWait_ = SBar->text();
        SBar->setText(InputWaitNotice());
    });
}

QString TF_Quendal::InputWaitNotice() {
    return QStringLiteral("No question recognised for %1 s: if Quendal is waiting for input, "
                          "type the answer in the input line.")
        .arg(InputWaitMs / 1000);
}

void TF_Quendal::EndInputWait() {
    InputWait_.stop();
    if (SBar->text() == InputWaitNotice())
        SBar->setText(StatusBeforeWait_);
}

void TF_Quendal::SendLine(const std::string& Text) {
    Console.WriteLn(Text);
    // The echo stands right behind the question, as on a terminal; an empty
    // answer adds nothing.
    if (!Text.empty())
        ScreenAppend(Text);
}
