// IUiDispatcher on a plain loop: the test's thread is the UI thread and serves
// the calls of other threads while it waits for a condition.
#pragma once

#include "UiDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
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
        TCall call{&operation, nullptr, false};
        std::unique_lock guard(lock_);
        calls_.push_back(&call);
        changed_.notify_all();
        changed_.wait(guard, [&] { return call.done; });
        if (call.failure)
            std::rethrow_exception(call.failure);
    }

    bool IsUiThread() const override { return std::this_thread::get_id() == uiThread_; }

    // UI thread: serves calls until `done` holds or the patience runs out.
    // Returns `done()`.
    bool ServeUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds patience = Patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::unique_lock guard(lock_);
        for (;;) {
            while (!calls_.empty()) {
                TCall* call = calls_.front();
                calls_.pop_front();
                guard.unlock();
                try {
                    (*call->operation)();
                } catch (...) {
                    call->failure = std::current_exception();
                }
                guard.lock();
                call->done = true;
                changed_.notify_all();
            }
            guard.unlock();
            const bool finished = done();
            guard.lock();
            if (finished)
                return true;
            if (!calls_.empty())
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
    struct TCall {
        const std::function<void()>* operation;
        std::exception_ptr failure;
        bool done = false;
    };
    std::thread::id uiThread_ = std::this_thread::get_id();
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<TCall*> calls_;
};
