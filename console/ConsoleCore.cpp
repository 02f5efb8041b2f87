#include "ConsoleCore.h"

#include "Errors.h"
#include "Threads.h"
#include "UiDispatcher.h"

TConsoleCore::TConsoleCore(IUiDispatcher& ui) : ui(ui) {
    input.OnData = [this](const std::string&) { inputWritten.Signal(); };
}

void TConsoleCore::Output(std::uint64_t runNumber, const std::atomic<bool>& killed,
                          std::string_view view) {
    // What the output buffer keeps of it: the bytes before the first zero byte.
    const std::string text(view.substr(0, view.find('\0')));
    output.Write(text);
    // The handler keeps what it wants (the window its screen): the runner keeps
    // no second copy once the handler has returned or raised, nor when no
    // handler will ever see the text.
    struct TDrop {
        TBuffer& buffer;
        std::size_t count;
        ~TDrop() {
            if (count > 0)
                buffer.Discard(count);
        }
    };
    TDrop late{output, text.size()};
    RunOnUi([this, runNumber, &killed, &text, &late] {
        TDrop now{output, late.count};
        late.count = 0;
        // Checked on the UI thread, where Execute and Terminate change what is
        // checked: nothing of a killed run is shown once the next has started.
        const bool superseded = killed.load() && runNumber != run.load();
        if (owner && owner->OnOutput && !superseded)
            owner->OnOutput(owner, text);
    });
}

void TConsoleCore::TouchWatch() {
    std::lock_guard guard(watchLock_);
    if (currentWatch_)
        currentWatch_->Touch();
}

void TConsoleCore::StartTimer() {
    std::lock_guard guard(watchLock_);
    currentWatch_.reset();
    if (timeOut == 0)
        return;
    auto watch = std::make_shared<TTimerThread>();
    watch->SetTimeOut(timeOut);
    std::weak_ptr<TConsoleCore> weak = weak_from_this();
    watch->SetCompletion(
        [weak](const std::function<void()>& op) {
            if (auto core = weak.lock())
                core->RunOnUi(op);
        },
        [weak](TWorkerThread& ended) {
            if (auto core = weak.lock())
                core->TimerThreadTerminated(static_cast<TTimerThread&>(ended));
        });
    watch->Touch();
    watch->Start();
    currentWatch_ = std::move(watch);
}

void TConsoleCore::StopTimer() {
    std::lock_guard guard(watchLock_);
    if (currentWatch_) {
        currentWatch_->RequestStop();
        currentWatch_.reset();
    }
}

void TConsoleCore::InputThreadTerminated(TChildProcess& child) {
    if (!owner)
        return;
    running = false;
    StopTimer();
    NotifyIdle();
    std::uint32_t code = 0;
    const std::uint32_t error = child.ExitCode(code); // also reaps an ended child
    if (owner->OnDone) {
        if (error)
            RaiseLastError(error);
        owner->OnDone(owner, code);
    }
}

void TConsoleCore::TimerThreadTerminated(TTimerThread& watch) {
    {
        std::lock_guard guard(watchLock_);
        if (currentWatch_.get() != &watch)
            return;
        currentWatch_.reset();
    }
    if (watch.Result() == 0 || !owner || !owner->OnTimeOut)
        return;
    bool terminate = true;
    owner->OnTimeOut(owner, terminate);
    if (!owner)
        return;
    if (terminate)
        owner->Terminate(1);
    else
        StartTimer();
}

void TConsoleCore::RaiseLastError(std::uint32_t code, const std::string& text) {
    if (owner && owner->OnError)
        owner->OnError(owner, code, text.empty() ? SystemErrorText(code) : text);
    throw EAbort();
}

void TConsoleCore::RunOnUi(const std::function<void()>& operation) {
    std::unique_lock guard(callLock_);
    // Checked under the lock that Detach takes: past this point the dispatcher
    // still exists, and it is only touched while the lock is held.
    if (!alive)
        return;
    if (ui.IsUiThread()) {
        guard.unlock();
        operation();
        return;
    }
    if (!uiServing_ && !postPending_) {
        ui.Post([weak = weak_from_this()] {
            if (auto core = weak.lock())
                core->ServePosted();
        });
        postPending_ = true;
    }
    calls_.Call(operation, guard, callChanged_);
}

void TConsoleCore::ServePosted() {
    std::unique_lock guard(callLock_);
    postPending_ = false;
    calls_.RunAll(guard, callChanged_);
}

void TConsoleCore::Detach() {
    std::lock_guard guard(callLock_);
    owner = nullptr;
    alive = false;
    calls_.DropAll(callChanged_);
}

void TConsoleCore::BeginServing() {
    std::lock_guard guard(callLock_);
    uiServing_ = true;
}

void TConsoleCore::ServeUntil(const std::function<bool()>& done) {
    std::unique_lock guard(callLock_);
    for (;;) {
        calls_.RunAll(guard, callChanged_);
        if (done())
            break;
        callChanged_.wait(guard, [&] { return !calls_.Empty() || done(); });
    }
    // Calls queued from here on go to the dispatcher; none is left waiting here
    // (the lock was held since the queue was last found empty).
    uiServing_ = false;
}

void TConsoleCore::WaitUntilIdle() {
    std::unique_lock guard(callLock_);
    callChanged_.wait(guard, [&] { return !running; });
}

void TConsoleCore::NotifyIdle() {
    std::lock_guard guard(callLock_);
    callChanged_.notify_all();
}
