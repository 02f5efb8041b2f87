// The runner's threads: the output pump, the input pump and the inactivity watch,
// on a small thread base that frees itself when it ends.
#pragma once

#include "ConsoleApp.h"
#include "Pipe.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TChildProcess;

// A thread that nobody joins: Start hands the object to its own thread, which
// runs Execute, then the completion handler on the UI thread through
// `synchronize` while it waits, then lets the object go. Exceptions from the body
// and from the handler end there and go no further.
//
// Configure (SetCompletion) and Start on one thread, before the body runs;
// RequestStop, StopRequested and Result are safe from any thread.
class TWorkerThread : public std::enable_shared_from_this<TWorkerThread> {
public:
    using TSynchronize = std::function<void(const std::function<void()>&)>;
    using TCompletion = std::function<void(TWorkerThread& Thread)>;

    TWorkerThread() = default;
    virtual ~TWorkerThread() = default;
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    void SetCompletion(TSynchronize synchronize, TCompletion handler);
    // Raises std::system_error when the system has no thread to give.
    void Start();
    virtual void RequestStop() { stop_ = true; }
    bool StopRequested() const { return stop_; }
    std::int32_t Result() const { return result_; }

    // Threads of this kind that have not yet ended, in the whole process.
    static std::size_t LiveCount();

protected:
    virtual void Execute() = 0;
    void SetResult(std::int32_t value) { result_ = value; }

private:
    void Run();

    std::atomic<bool> stop_{false};
    std::atomic<std::int32_t> result_{0};
    TSynchronize synchronize_;
    TCompletion completion_;
};

// Base of both pumps: the pump's own pipe end, which it closes when its loop
// ends, the component's shared state and a data block of twice the block size.
class TDataThread : public TWorkerThread {
public:
    TDataThread(THandle Pipe, std::uint32_t BlockSize, std::shared_ptr<TConsoleCore> Owner);

protected:
    THandle pipe_;
    std::shared_ptr<TConsoleCore> owner_;
    std::vector<char> block_;
    std::uint32_t blockSize_;
};

// Reads the child's output chunk by chunk into the output buffer, which raises
// OnOutput on the UI thread, until the pipe breaks, or until the child has ended
// and what it left in the pipe is taken: a process that escaped the child's end
// or kill and still holds the pipe holds neither the pump nor the pipe's read
// end, which the pump closes. With OutputInterval 0 the chunks that are already
// waiting in the pipe go to the UI thread in one call (still one OnOutput each,
// in order): one trip per chunk would cap the rate.
class TOutputThread final : public TDataThread {
public:
    // `Run`: the number of the run whose output this pump reads; `Killed`: set
    // when that run is killed.
    TOutputThread(THandle Pipe, std::uint32_t BlockSize, std::shared_ptr<TConsoleCore> Owner,
                  std::shared_ptr<TChildProcess> Child, std::uint64_t Run,
                  std::shared_ptr<const std::atomic<bool>> Killed);

protected:
    void Execute() override;

private:
    // Hands the `count` bytes that the pipe held at the child's end over, a
    // block at a time.
    void TakeWhatTheChildLeft(std::uint32_t count, bool noWait);

    static constexpr std::size_t MaxBatch = 256;
    std::shared_ptr<TChildProcess> child_;
    std::uint64_t run_;
    std::shared_ptr<const std::atomic<bool>> killed_;
    std::vector<char> batch_;          // MaxBatch chunks, each BlockSize + 1 bytes
    std::vector<std::uint32_t> sizes_; // bytes of each chunk read so far
};

// Writes the input buffer into the child's standard input; ends once no process
// holds the pipe's reading side any more or once the child has ended, whoever
// else still holds the pipe, which ends the run.
class TInputThread final : public TDataThread {
public:
    TInputThread(THandle Pipe, std::uint32_t BlockSize, std::shared_ptr<TConsoleCore> Owner,
                 std::shared_ptr<TChildProcess> Child);

protected:
    void Execute() override;

private:
    std::shared_ptr<TChildProcess> child_;
};

// Ends with result 1 once no activity (Touch) came for more than TimeOut ms, or
// with result 0 when asked to stop. Sleeps on a condition variable meanwhile.
class TTimerThread final : public TWorkerThread {
public:
    // Before Start.
    void SetTimeOut(std::uint32_t ms) { timeOut_ = ms; }
    // Any thread: activity now.
    void Touch();
    void RequestStop() override;

protected:
    void Execute() override;

private:
    std::mutex lock_; // guards lastActivity_ and wakes the wait
    std::condition_variable wake_;
    std::uint32_t lastActivity_ = 0;
    std::uint32_t timeOut_ = 0;
};

// True when more than `timeOut` ms lie between the two ticks, across a wrap of
// the 32-bit counter too.
bool TimedOut(std::uint32_t lastActivity, std::uint32_t now, std::uint32_t timeOut);
