#include "ConsoleApp.h"

#include "ConsoleCore.h"
#include "Errors.h"
#include "Threads.h"
#include "UiDispatcher.h"

#include <cerrno>
#include <system_error>

TConsoleApp::TConsoleApp(IUiDispatcher& ui) : core_(std::make_shared<TConsoleCore>(ui)) {
    core_->owner = this;
}

TConsoleApp::~TConsoleApp() {
    if (core_->running) {
        try {
            Terminate(0);
        } catch (...) {
        }
    }
    core_->StopTimer();
    // From here on the threads that still hold the core leave the component and
    // the dispatcher alone, though the child's output may still arrive.
    core_->Detach();
}

const std::string& TConsoleApp::Application() const {
    return core_->application;
}
void TConsoleApp::SetApplication(const std::string& value) {
    core_->application = value;
}
const std::string& TConsoleApp::Command() const {
    return core_->command;
}
void TConsoleApp::SetCommand(const std::string& value) {
    core_->command = value;
}
std::uint32_t TConsoleApp::TimeOut() const {
    return core_->timeOut;
}
void TConsoleApp::SetTimeOut(std::uint32_t value) {
    core_->timeOut = value;
}
std::int32_t TConsoleApp::OutputInterval() const {
    return core_->outputInterval;
}
void TConsoleApp::SetOutputInterval(std::int32_t value) {
    core_->outputInterval = value;
}
std::uint32_t TConsoleApp::ReadBufferSize() const {
    return core_->readBufferSize;
}
void TConsoleApp::SetReadBufferSize(std::uint32_t value) {
    core_->readBufferSize = value;
}
std::uint32_t TConsoleApp::WriteBufferSize() const {
    return core_->writeBufferSize;
}
void TConsoleApp::SetWriteBufferSize(std::uint32_t value) {
    core_->writeBufferSize = value;
}
const std::string& TConsoleApp::WorkDir() const {
    return core_->workDir;
}
void TConsoleApp::SetWorkDir(const std::string& value) {
    core_->workDir = value;
}

bool TConsoleApp::Running() const {
    return core_->running;
}

void TConsoleApp::CheckNotRunning() {
    if (core_->running)
        throw Exception("Invalid Opration: Already Running");
}

void TConsoleApp::Execute() {
    CheckNotRunning();
    TConsoleCore& core = *core_;
    // From here on what a killed run's pump still hands over is dropped.
    const std::uint64_t runNumber = ++core.run;
    auto killed = std::make_shared<std::atomic<bool>>(false);
    core.runKilled = killed;
    // Sizes of 0 would make pumps that never move a byte.
    if (core.readBufferSize == 0 || core.writeBufferSize == 0 || core.outputInterval < 0)
        core.RaiseLastError(ErrorInvalidParameter);

    THandle outRead, outWrite, errWrite, inRead, inWrite;
    if (const auto error = CreatePipe(outRead, outWrite))
        core.RaiseLastError(error);
    // Standard output and standard error share one pipe: one stream.
    if (const auto error = DuplicateHandle(outWrite, errWrite))
        core.RaiseLastError(error);
    if (const auto error = CreatePipe(inRead, inWrite))
        core.RaiseLastError(error);

    // Start the process.
    core.startupInfo = TStartupInfo{};
    core.startupInfo.cb = sizeof(TStartupInfo);
    core.startupInfo.dwFlags = StartUseStdHandles | StartUseShowWindow;
    core.startupInfo.wShowWindow = ShowHide;
    core.startupInfo.hStdOutput = outWrite.Get();
    core.startupInfo.hStdInput = inRead.Get();
    core.startupInfo.hStdError = errWrite.Get();
    std::string initialInput;
    if (OnBeforeExecute)
        OnBeforeExecute(this, initialInput, core.startupInfo);
    core.input.Write(initialInput);
    core.StopTimer();
    std::unique_ptr<TChildProcess> child;
    TProcessInformation info;
    std::string failure;
    if (const auto error = TChildProcess::Start(core.application, core.command, core.workDir,
                                                core.startupInfo, child, info, &failure))
        core.RaiseLastError(error, failure);
    std::shared_ptr<TChildProcess> process = std::move(child);
    core.process = process;
    core.processInfo = info;

    // Until both pumps run, nothing would ever end this run: a failure here
    // takes the child down again.
    try {
        core.StartTimer();
        if (OnAfterExecute)
            OnAfterExecute(this, core.processInfo);
        core.running = true;
        // The child holds the only copies of its ends now, so the pipes break
        // when it ends.
        outWrite.Close();
        inRead.Close();
        errWrite.Close();
        auto outputPump = std::make_shared<TOutputThread>(std::move(outRead), core.readBufferSize,
                                                          core_, process, runNumber, killed);
        auto inputPump = std::make_shared<TInputThread>(std::move(inWrite), core.writeBufferSize,
                                                        core_, process);
        inputPump->SetCompletion(
            // Once the component is gone its process object reaps the child.
            [core = core_](const std::function<void()>& op) { core->RunOnUi(op); },
            [core = core_, process](TWorkerThread&) { core->InputThreadTerminated(*process); });
        outputPump->Start();
        inputPump->Start();
    } catch (...) {
        process->Kill(0);
        core.running = false;
        core.StopTimer();
        try {
            throw;
        } catch (const std::system_error& failure) {
            core.RaiseLastError(static_cast<std::uint32_t>(failure.code().value()));
        }
    }
}

void TConsoleApp::ExecuteAndWait() {
    auto core = core_;
    if (!core->ui.IsUiThread()) {
        Execute();
        core->WaitUntilIdle();
        return;
    }
    // The handlers that end the run need the UI thread, which waits right here:
    // the run's calls to the UI thread are served by this wait.
    core->BeginServing();
    try {
        Execute();
    } catch (...) {
        core->ServeUntil([] { return true; });
        throw;
    }
    core->ServeUntil([&] { return !core->running.load(); });
}

std::size_t TConsoleApp::PendingOutput() const {
    return core_->output.Size();
}

void TConsoleApp::ClearBuffers() {
    ClearInputBuffer();
    ClearOutputBuffer();
}

void TConsoleApp::ClearInputBuffer() {
    CheckNotRunning();
    core_->input.Clear();
}

void TConsoleApp::ClearOutputBuffer() {
    CheckNotRunning();
    core_->output.Clear();
}

void TConsoleApp::Write(const std::string& Text) {
    core_->input.Write(std::string_view(Text));
}

void TConsoleApp::WriteLn(const std::string& Text) {
    std::string line(Text.substr(0, Text.find('\0')));
    line += "\r\n";
    core_->input.Write(std::string_view(line));
}

void TConsoleApp::Terminate(std::uint32_t ExitCode) {
    if (!core_->running)
        throw Exception("Process not running");
    *core_->runKilled = true; // what it still writes goes nowhere once the next run starts
    if (const auto error = core_->process->Kill(ExitCode))
        core_->RaiseLastError(error);
}
