// The runner's state shared by the component and its threads. Internal.
#pragma once

#include "Buffer.h"
#include "CallQueue.h"
#include "ConsoleApp.h"
#include "Pipe.h"
#include "Process.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class IUiDispatcher;
class TTimerThread;

class TConsoleCore final : public std::enable_shared_from_this<TConsoleCore> {
public:
    explicit TConsoleCore(IUiDispatcher& ui);

    // UI thread only. The component while it exists, null once it is gone: every
    // handler checks it on the UI thread before it touches the component.
    TConsoleApp* owner = nullptr;
    // Any thread: false once the component is gone (set by Detach). From then on
    // no thread reaches the UI thread or `ui` through the core.
    std::atomic<bool> alive{true};
    // Only while `alive`: the dispatcher may be destroyed right after the component.
    IUiDispatcher& ui;

    // Properties: UI thread, except outputInterval (read by the output pump).
    std::string application, command, workDir;
    std::uint32_t timeOut = 0;
    std::uint32_t readBufferSize = 512;
    std::uint32_t writeBufferSize = 256;
    std::atomic<std::int32_t> outputInterval{5};

    std::atomic<bool> running{false};
    // The latest run's number, raised by each Execute, and whether that run was
    // killed (UI thread: Terminate sets it). Output that a killed run's pump
    // still hands over once a later run has started is dropped, so that a killed
    // child's last words never reach the next run's handler; a run that ended by
    // itself keeps all of its output.
    std::atomic<std::uint64_t> run{0};
    std::shared_ptr<std::atomic<bool>> runKilled;
    TBuffer input; // its OnData wakes the input pump
    // Holds a chunk of output from the pump's read until OnOutput has returned
    // with it (Output puts it there and drops it again).
    TBuffer output;
    TWakeEvent inputWritten;

    // UI thread: the latest run's child and what its start used and gave.
    std::shared_ptr<TChildProcess> process;
    TStartupInfo startupInfo;
    TProcessInformation processInfo;

    // Output pump of run `runNumber`, whose kill sets `killed`: puts `text` in
    // the output buffer, runs OnOutput on the UI thread (unless the run was
    // killed and a later one has started) and returns after it; `text` leaves
    // the output buffer as OnOutput returns.
    void Output(std::uint64_t runNumber, const std::atomic<bool>& killed, std::string_view text);
    // Output pump: activity for the current watch.
    void TouchWatch();
    // UI thread, from the input pump's completion.
    void InputThreadTerminated(TChildProcess& child);
    // UI thread, from a watch's completion.
    void TimerThreadTerminated(TTimerThread& watch);
    // Under the watch lock.
    void StartTimer();
    void StopTimer();
    // OnError on the calling thread, with `text` or else the code's own text,
    // then the silent abort.
    [[noreturn]] void RaiseLastError(std::uint32_t code, const std::string& text = {});

    // Any thread: runs `operation` on the UI thread and waits for it. While
    // ExecuteAndWait waits on the UI thread, the call is served by that wait;
    // otherwise the dispatcher is asked (Post) to serve it. Never blocks inside
    // the dispatcher, so that the component's end can release the caller: once
    // the component is gone, a waiting call returns without having run and a new
    // one returns at once.
    void RunOnUi(const std::function<void()>& operation);
    // UI thread, from the component's destructor: clears owner and alive, and
    // releases every call still waiting for the UI thread. Afterwards nothing
    // touches the component or the dispatcher through the core.
    void Detach();
    // UI thread: from BeginServing on, RunOnUi calls queue for ServeUntil, which
    // runs them until `done` holds and then hands calls back to the dispatcher.
    void BeginServing();
    void ServeUntil(const std::function<bool()>& done);
    // Any thread but the UI thread: waits until no run is active.
    void WaitUntilIdle();
    // Wakes the waits above.
    void NotifyIdle();

private:
    std::mutex watchLock_;
    std::shared_ptr<TTimerThread> currentWatch_;

    // UI thread, from a Post of RunOnUi: runs the calls queued so far.
    void ServePosted();

    // Guards the call queue, the two flags and the change of `alive`.
    std::mutex callLock_;
    std::condition_variable callChanged_;
    bool uiServing_ = false;
    bool postPending_ = false; // a ServePosted is queued with the dispatcher
    TCallQueue calls_;
};
