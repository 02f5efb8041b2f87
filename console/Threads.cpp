#include "Threads.h"

#include "Clock.h"
#include "ConsoleCore.h"
#include "Process.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
std::atomic<std::size_t> liveThreads{0};

// A child whose standard input closed is normally on its way out: this long it
// may take to become reapable, so that its exit code is read instead of 259.
constexpr int ExitGraceMs = 100;
} // namespace

void TWorkerThread::SetCompletion(TSynchronize synchronize, TCompletion handler) {
    synchronize_ = std::move(synchronize);
    completion_ = std::move(handler);
}

void TWorkerThread::Start() {
    ++liveThreads;
    try {
        std::thread([self = shared_from_this()]() mutable {
            self->Run();
            self.reset();
            --liveThreads;
        }).detach();
    } catch (...) {
        --liveThreads;
        throw;
    }
}

void TWorkerThread::Run() {
    try {
        Execute();
    } catch (...) {
    }
    if (completion_) {
        try {
            synchronize_([this] { completion_(*this); });
        } catch (...) {
        }
    }
}

std::size_t TWorkerThread::LiveCount() {
    return liveThreads.load();
}

TDataThread::TDataThread(THandle Pipe, std::uint32_t BlockSize, std::shared_ptr<TConsoleCore> Owner)
    : pipe_(std::move(Pipe)), owner_(std::move(Owner)), block_(2 * std::size_t{BlockSize}, '\0'),
      blockSize_(BlockSize) {}

TOutputThread::TOutputThread(THandle Pipe, std::uint32_t BlockSize,
                             std::shared_ptr<TConsoleCore> Owner,
                             std::shared_ptr<TChildProcess> Child, std::uint64_t Run,
                             std::shared_ptr<const std::atomic<bool>> Killed)
    : TDataThread(std::move(Pipe), BlockSize, std::move(Owner)), child_(std::move(Child)),
      run_(Run), killed_(std::move(Killed)), batch_(MaxBatch * (std::size_t{BlockSize} + 1)) {
    sizes_.reserve(MaxBatch);
}

void TOutputThread::Execute() {
    struct TCloser {
        THandle& pipe;
        ~TCloser() { pipe.Close(); }
    } closer{pipe_};
    const std::size_t stride = std::size_t{blockSize_} + 1;
    // Without it every chunk is read one at a time, which still works.
    const bool batching = AllowReadNoWait(pipe_) == 0;
    bool broken = false;
    while (!broken) {
        const TIoResult read = ReadPipe(pipe_, block_.data(), blockSize_, child_->Handle());
        if (read.status == TIoStatus::Ended) {
            TakeWhatTheChildLeft(read.count, batching);
            break;
        }
        // End of file: the child and everything that inherited its output are
        // gone. Any other failure would only repeat, so it ends the pump too.
        if (read.status != TIoStatus::Ok)
            break;
        if (read.count > 0)
            owner_->TouchWatch();
        const auto pause = owner_->outputInterval.load();
        if (pause > 0 || !batching) {
            block_[read.count] = '\0';
            owner_->Output(run_, *killed_, std::string_view(block_.data()));
            if (pause > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            continue;
        }
        sizes_.assign(1, read.count);
        std::copy_n(block_.data(), read.count, batch_.data());
        while (sizes_.size() < MaxBatch) {
            const TIoResult more =
                ReadPipeNoWait(pipe_, batch_.data() + sizes_.size() * stride, blockSize_);
            broken = more.status != TIoStatus::Ok;
            if (broken || more.count == 0)
                break;
            sizes_.push_back(more.count);
        }
        if (sizes_.size() == 1) {
            owner_->Output(run_, *killed_, std::string_view(batch_.data(), sizes_[0]));
            continue;
        }
        // On the UI thread, Output raises OnOutput directly.
        owner_->RunOnUi([this, stride] {
            for (std::size_t i = 0; i < sizes_.size(); ++i)
                owner_->Output(run_, *killed_,
                               std::string_view(batch_.data() + i * stride, sizes_[i]));
        });
    }
}

void TOutputThread::TakeWhatTheChildLeft(std::uint32_t count, bool noWait) {
    // Whatever arrives after these bytes comes from processes outside the run.
    while (count > 0) {
        const std::uint32_t want = std::min(count, blockSize_);
        // The bytes are there: even a waiting read returns at once.
        const TIoResult read = noWait ? ReadPipeNoWait(pipe_, block_.data(), want)
                                      : ReadPipe(pipe_, block_.data(), want);
        if (read.status != TIoStatus::Ok || read.count == 0)
            return;
        owner_->Output(run_, *killed_, std::string_view(block_.data(), read.count));
        count -= read.count;
    }
}

TInputThread::TInputThread(THandle Pipe, std::uint32_t BlockSize,
                           std::shared_ptr<TConsoleCore> Owner,
                           std::shared_ptr<TChildProcess> Child)
    : TDataThread(std::move(Pipe), BlockSize, std::move(Owner)), child_(std::move(Child)) {}

void TInputThread::Execute() {
    for (;;) {
        // Lowered before the buffer is read: text written after this wakes the
        // wait below, so none is left behind.
        owner_->inputWritten.Reset();
        std::uint32_t count = 0;
        owner_->input.Read(block_.data(), blockSize_, count);
        if (count > 0) {
            // A failure other than a closed pipe loses this block; the pump goes on.
            if (WritePipe(pipe_, block_.data(), count).status == TIoStatus::Broken)
                break;
            continue;
        }
        // The child's end ends the run even while an escaped process still
        // holds the pipe's reading side.
        if (WaitForEventOrBrokenPipe(pipe_, owner_->inputWritten, child_->Handle()) !=
            TWaitStatus::Signalled)
            break;
    }
    pipe_.Close();
    child_->WaitForExit(ExitGraceMs);
}

bool TimedOut(std::uint32_t lastActivity, std::uint32_t now, std::uint32_t timeOut) {
    return static_cast<std::uint32_t>(now - lastActivity) > timeOut;
}

void TTimerThread::Touch() {
    std::lock_guard guard(lock_);
    lastActivity_ = TickCount();
}

void TTimerThread::RequestStop() {
    {
        std::lock_guard guard(lock_);
        TWorkerThread::RequestStop();
    }
    wake_.notify_all();
}

void TTimerThread::Execute() {
    std::unique_lock guard(lock_);
    while (!StopRequested()) {
        const std::uint32_t silent = TickCount() - lastActivity_;
        if (TimedOut(lastActivity_, lastActivity_ + silent, timeOut_)) {
            SetResult(1);
            return;
        }
        // Wakes at the earliest moment the time-out can be due; a touch meanwhile
        // only moves that moment, which the next pass sees.
        wake_.wait_for(guard, std::chrono::milliseconds(timeOut_ - silent + 1));
    }
}
