// TConsoleApp: runs one console program at a time, hidden, with its standard
// handles on pipes. No UI library here; the UI thread is reached through
// IUiDispatcher.
//
// Public surface only is fixed here; the private section belongs to the runner's
// implementation and may change.
#pragma once

#include "Process.h" // TProcessInformation, TStartupInfo

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IUiDispatcher;
class TConsoleApp;
class TConsoleCore;

// Events: optional callbacks; an unassigned one is skipped. `Sender` is always
// the component.
using TOnOutputEvent = std::function<void(TConsoleApp* Sender, const std::string& Output)>;
using TOnBeforeExecuteEvent =
    std::function<void(TConsoleApp* Sender, std::string& InitialInput, TStartupInfo& StartInfo)>;
using TOnAfterExecuteEvent =
    std::function<void(TConsoleApp* Sender, TProcessInformation ProcessInformation)>;
using TOnErrorEvent =
    std::function<void(TConsoleApp* Sender, std::uint32_t ErrCode, const std::string& Msg)>;
using TOnDoneEvent = std::function<void(TConsoleApp* Sender, std::uint32_t ExitCode)>;
using TOnTimeOutEvent = std::function<void(TConsoleApp* Sender, bool& Terminate)>;

class TConsoleApp {
public:
    // UI thread. `ui` must outlive the component; it may go right after it, while
    // a process that escaped the kill still writes into the run's pipes.
    explicit TConsoleApp(IUiDispatcher& ui);
    // UI thread. Kills a running child with exit code 0; safe during and right
    // after a run: no pump, watch or handler touches the component or the
    // dispatcher afterwards, and a pump waiting for the UI thread is released.
    virtual ~TConsoleApp();

    TConsoleApp(const TConsoleApp&) = delete;
    TConsoleApp& operator=(const TConsoleApp&) = delete;

    // Properties (UI thread). Setters only store the value.
    const std::string& Application() const;
    void SetApplication(const std::string& value);
    const std::string& Command() const;
    void SetCommand(const std::string& value);
    std::uint32_t TimeOut() const; // ms, 0 = no watch
    void SetTimeOut(std::uint32_t value);
    std::int32_t OutputInterval() const; // ms, default 5; read on every pass
    void SetOutputInterval(std::int32_t value);
    std::uint32_t ReadBufferSize() const; // default 512
    void SetReadBufferSize(std::uint32_t value);
    std::uint32_t WriteBufferSize() const; // default 256
    void SetWriteBufferSize(std::uint32_t value);
    const std::string& WorkDir() const;
    void SetWorkDir(const std::string& value);

    // Any thread.
    bool Running() const;

    // Events. OnBeforeExecute, OnAfterExecute: on the caller of Execute, Running
    // still false. OnOutput, OnDone, OnTimeOut: on the UI thread. OnError: on the
    // thread of the failing operation.
    TOnOutputEvent OnOutput;
    TOnBeforeExecuteEvent OnBeforeExecute;
    TOnAfterExecuteEvent OnAfterExecute;
    TOnErrorEvent OnError;
    TOnDoneEvent OnDone;
    TOnTimeOutEvent OnTimeOut;

    // Raises Exception("Invalid Opration: Already Running") while Running.
    virtual void CheckNotRunning();
    // Starts a run. A failed system call: OnError, then EAbort.
    virtual void Execute();
    // Execute, then waits until Running is false (keeps the dispatcher served).
    virtual void ExecuteAndWait();
    // The output buffer holds what the child wrote only until OnOutput has
    // returned with it (or, without a handler, until it would have been raised):
    // the handler keeps what it needs, so a long run costs the runner no memory.
    // Any thread: bytes read from the child that OnOutput has not yet taken.
    std::size_t PendingOutput() const;
    void ClearBuffers();
    void ClearInputBuffer();
    // Drops output that OnOutput has not yet taken.
    void ClearOutputBuffer();
    // Any time; while idle the text waits for the next run.
    void Write(const std::string& Text);
    void WriteLn(const std::string& Text);
    // Kills the child (its whole process group) with `ExitCode`. Raises
    // Exception("Process not running") while not Running. What the killed child
    // wrote still reaches OnOutput until the next Execute, and never after it.
    void Terminate(std::uint32_t ExitCode);

private:
    // Everything the pumps and the watch use; they hold it, so it outlives the
    // component when they do.
    std::shared_ptr<TConsoleCore> core_;
};
