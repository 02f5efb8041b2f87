// IUiDispatcher on a plain loop: the test's thread is the UI thread and serves
// the calls of other threads while it waits for a condition.
#pragma once

#include "CallQueue.h"
#include "UiDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TTestDispatcher final : public IUiDispatcher {
public:
    // Generous: only a broken runner ever waits this long.
    static constexpr std::chrono::seconds Patience{20};

    void Synchronize(const std::function<void()>& operation) override {
        if (IsUiThread()) {
            operation();
            return;
        }
        std::unique_lock guard(lock_);
        calls_.Call(operation, guard, changed_);
    }

    void Post(std::function<void()> operation) override {
        std::lock_guard guard(lock_);
        posted_.push_back(std::move(operation));
        changed_.notify_all();
    }

    bool IsUiThread() const override { return std::this_thread::get_id() == uiThread_; }

    // UI thread: serves calls until `done` holds or the patience runs out.
    // Returns `done()`.
    bool ServeUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds patience = Patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::unique_lock guard(lock_);
        for (;;) {
            calls_.RunAll(guard, changed_);
            RunPosted(guard);
            guard.unlock();
            const bool finished = done();
            guard.lock();
            if (finished)
                return true;
            if (!calls_.Empty() || !posted_.empty())
                continue;
            if (std::chrono::steady_clock::now() >= deadline) {
                guard.unlock();
                return done();
            }
            // Calls wake the wait at once; the short slice re-checks conditions
            // that change without a call, such as a thread that has ended.
            changed_.wait_for(guard, std::chrono::milliseconds(2));
        }
    }

private:
    // With the lock held; runs each posted operation with it released.
    void RunPosted(std::unique_lock<std::mutex>& guard) {
        while (!posted_.empty()) {
            auto operation = std::move(posted_.front());
            posted_.pop_front();
            guard.unlock();
            operation();
            guard.lock();
        }
    }

    std::thread::id uiThread_ = std::this_thread::get_id();
    std::mutex lock_;
    std::condition_variable changed_;
    TCallQueue calls_;
    std::deque<std::function<void()>> posted_;
};
