// Calls handed from other threads to the one thread that serves them: each caller waits until
// its call has run there and gets back what the call raised. The owner's mutex guards the queue
// and the owner's condition variable wakes callers and server alike, so the owner can wait on
// its own conditions with the same pair.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

class TCallQueue {
public:
    // Any thread but the serving one, with `guard` held: queues the call and waits until it
    // has run; rethrows what it raised.
    void Call(const std::function<void()>& operation, std::unique_lock<std::mutex>& guard,
              std::condition_variable& changed) {
        TCall call{&operation, nullptr, false};
        calls_.push_back(&call);
        changed.notify_all();
        changed.wait(guard, [&] { return call.done; });
        if (call.failure)
            std::rethrow_exception(call.failure);
    }

    // The serving thread, with `guard` held: runs the queued calls in order, each with the
    // lock released, until none is left.
    void RunAll(std::unique_lock<std::mutex>& guard, std::condition_variable& changed) {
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
            changed.notify_all();
        }
    }

    // With the lock held: releases every waiting caller without running its call, as if it
    // had run and raised nothing.
    void DropAll(std::condition_variable& changed) {
        for (TCall* call : calls_)
            call->done = true;
        calls_.clear();
        changed.notify_all();
    }

    // With the lock held.
    bool Empty() const { return calls_.empty(); }

private:
    struct TCall {
        const std::function<void()>* operation;
        std::exception_ptr failure;
        bool done = false;
    };
    std::deque<TCall*> calls_;
};
