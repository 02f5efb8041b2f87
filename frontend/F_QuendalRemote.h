// The main window: every setting a Quendal run is answered from, the screen that
// shows the child's output, the input line, the run buttons and the status line.
// It owns the runner `Console` and reaches the user's dialogs and the desktop
// through IWindowServices, which tests replace.
//
// Threads: everything here is for the UI thread only. The runner raises OnOutput,
// OnDone and OnTimeOut on the UI thread (through Dispatcher), OnAfterExecute and
// OnError inside Execute/Terminate, which the window calls on the UI thread too.
//
// TF_Quendal's methods live in four files:
//   F_QuendalRemote.cpp  building the window, its events, the settings panel and
//                        its browse buttons, the screen's font and colours
//   RunControl.cpp       starting and stopping a run, the runner's handlers, the
//                        input line, the screen's text and its appends
//   ConsoleDialogue.cpp  answering the child's questions (ConsoleOutput, SendLine),
//                        and the status line's notice when a run waits unanswered
//   WindowSettings.cpp   loading and saving the window's settings
#pragma once

#include "ConsoleApp.h"
#include "Dialogue.h"
#include "QtUiDispatcher.h"
#include "WindowServices.h"
#include "ui_F_QuendalRemote.h"

#include <QColor>
#include <QString>
#include <QStringDecoder>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QCloseEvent;
class QKeyEvent;
class QShowEvent;

class TF_Quendal : public QWidget, public Ui::F_Quendal {
    Q_OBJECT
public:
    // Client heights with the settings panel shown and hidden (the window's frame
    // and caption are the window manager's).
    static constexpr int ClientWidth = 747;
    static constexpr int ExpandedHeight = 518;
    static constexpr int CollapsedHeight = 298;

    explicit TF_Quendal(QWidget* parent = nullptr);
    ~TF_Quendal() override;

    // Replaces the dialogs and desktop services (tests answer the dialogs). The
    // window owns the new services.
    void SetServices(std::unique_ptr<IWindowServices> services);
    IWindowServices& Services() { return *Services_; }

    // Window state read and written with the settings (WindowSettings.cpp).
    // Sets the window's height and the caption of B_Settings from Expanded.
    void ApplyExpanded();
    // The screen's font size in points (pixels at 96 dpi: points * 96 / 72).
    int ScreenFontSize() const;
    void SetScreenFontSize(int points);
    QColor ScreenFontColor() const;
    void SetScreenFontColor(const QColor& color);
    QColor ScreenBkColor() const;
    void SetScreenBkColor(const QColor& color);

    // The screen's whole text, lines separated by "\n".
    QString ScreenText() const;

    // Screen operations. ScreenAppend adds a complete text (an echoed answer);
    // ScreenAppendFollow adds a chunk of the child's output, decoded with the
    // current run's stateful decoder, so that a character split between two
    // chunks shows whole. Both then put the caret at the end and bring it into
    // view. Line breaks (CR LF, lone CR, lone LF) each become one line break,
    // also a CR LF of the child's split between two chunks; nothing is added
    // between the old text and the piece. Each append costs in
    // proportion to the piece, not to the screen's text.
    void ScreenAppend(const std::string& Text);
    void ScreenAppendFollow(const std::string& Output);

    // Runner and dialogue objects (the names other parts of the window use).
    QtUiDispatcher Dispatcher; // before Console: it must outlive it
    TConsoleApp Console;
    bool Expanded = false;
    int CurrentSeries = 0;
    int OptionStep = 0;

    // Window handlers. Sender is the control or component that raised the event.
    void FormShow(QObject* Sender);
    // Returns false when the window must stay open (the kill of a running child
    // failed).
    bool FormClose(QObject* Sender);
    void LoadSettings();
    void SaveSettings();
    void B_SettingsClick(QObject* Sender);
    void B_BrowsePathClick(QObject* Sender);
    void B_BrowseCrossdatedClick(QObject* Sender);
    void B_BrowseUndatedClick(QObject* Sender);
    void B_BrowseOutfileClick(QObject* Sender);
    void E_JobNameChange(QObject* Sender);
    void I_KIRVOClick(QObject* Sender);

    // Run control and screen.
    void B_GoClick(QObject* Sender);
    void ConsoleAfterExecute(TConsoleApp* Sender, TProcessInformation ProcessInformation);
    void ConsoleError(TConsoleApp* Sender, std::uint32_t ErrCode, const std::string& Msg);
    void ConsoleTimeOut(TConsoleApp* Sender, bool& Terminate);
    void ConsoleDone(TConsoleApp* Sender, std::uint32_t ExitCode);
    void B_TerminateClick(QObject* Sender);
    // Returns true when the key was handled (Enter) and must not reach the field.
    bool E_InputKeyDown(QObject* Sender, QKeyEvent* Key);
    void M_ScreenEnter(QObject* Sender);
    void B_HelpClick(QObject* Sender);
    void cc(QObject* Sender);
    void B_ClearClick(QObject* Sender);
    void TB_FontChange(QObject* Sender);
    void B_FontColorClick(QObject* Sender);

    // Dialogue with the child.
    void ConsoleOutput(TConsoleApp* Sender, const std::string& Output);
    void SendLine(const std::string& Text);
    // How long a run may stay quiet after output no question was recognised in
    // before the status line says it may be waiting for the user.
    static constexpr int InputWaitMs = 10000;
    static QString InputWaitNotice();
    // The timer behind that notice (tests shorten it).
    QTimer& InputWaitTimer() { return InputWait_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupControls();
    // Hands a document or address to the desktop; where the desktop cannot open
    // it, the status line says so.
    void OpenOnDesktop(const QUrl& url);
    // Moves the window, frame included, wholly onto the screen that holds it when
    // it does not fit where it stands.
    void KeepOnScreen();
    void BindEvents();
    void AppendScreenText(const QString& piece, bool follow);
    // A new run decodes its output from a clean state.
    void ResetOutputDecoder();
    QString RunOpenDialog(const QString& filter, bool executablesOnly);
    // Serves events until the runner has handled the end of its run.
    void WaitUntilIdle();
    // Memory ran out while output was shown: stops the run, once, and says so.
    void StopForLackOfMemory();
    void SetupInputWait();
    // A question was answered, by the window or the user, or the run ended: no
    // notice is due, and one shown gives way to what the status line said before.
    void EndInputWait();

    std::unique_ptr<IWindowServices> Services_;
    // The file name the shared open dialog shows when it next opens: what its
    // last use left in it.
    QString OpenDialogFileName_;
    QStringDecoder OutputDecoder_;
    // The child's last chunk ended with a CR, shown as a line break already.
    bool CarriageReturnEnded_ = false;
    int ScreenFontPoints_ = 7;
    bool Shown_ = false;
    // Set once the window has agreed to close: a run ended by the close shows no
    // report and opens no viewer.
    bool Closing_ = false;
    // Set while a start waits for the run it killed to end: that end shows no
    // report and opens no viewer, and the input line starts no shell meanwhile.
    bool Restarting_ = false;
    // The status line has said that the settings cannot be saved.
    bool SaveProblemTold_ = false;
    // Set when memory ran out during this run: what still arrives is dropped and the
    // status line keeps saying why the run stopped. A new run clears it.
    bool OutOfMemory_ = false;
    // The output since the last answer, where questions are recognised.
    TPromptAssembler Prompts_;
    // The run was started by "Start Quendal", not by a line for the shell: only
    // then is a quiet child taken for one that may wait on a question.
    bool QuendalRun_ = false;
    // Single shot, restarted by each unanswered output; stopped by an answer and
    // by the run's end.
    QTimer InputWait_;
    QString StatusBeforeWait_;
};
