// The one way the runner's threads reach the UI thread.
#pragma once

#include <functional>

// Runs operations on the UI thread on behalf of other threads. The front end
// implements it on Qt's event loop, the tests on a plain loop of their own; the
// runner itself depends on no UI library.
class IUiDispatcher {
public:
    virtual ~IUiDispatcher() = default;

    // Runs `operation` on the UI thread and returns once it has returned: the
    // calling thread blocks meanwhile. Called on the UI thread itself, it runs
    // `operation` directly. An exception that escapes `operation` is raised again
    // in the calling thread. Any thread may call it.
    virtual void Synchronize(const std::function<void()>& operation) = 0;

    // Queues `operation` to run on the UI thread later and returns at once, on
    // the UI thread too. Operations still queued when the dispatcher is destroyed
    // are destroyed without having run. Any thread may call it.
    virtual void Post(std::function<void()> operation) = 0;

    // True when called on the UI thread.
    virtual bool IsUiThread() const = 0;
};
