// Anonymous pipes for a child's standard handles, and the waits the pumps need.
#pragma once

#include <cstdint>

// A system handle as an integer: a file descriptor on POSIX, a HANDLE on Windows.
using TSystemHandle = std::uintptr_t;
inline constexpr TSystemHandle InvalidSystemHandle = ~TSystemHandle{0};

// Owns one system handle and closes it when it goes. One thread at a time.
class THandle final {
public:
    THandle() = default;
    explicit THandle(TSystemHandle handle) : handle_(handle) {}
    ~THandle() { Close(); }
    THandle(THandle&& other) noexcept : handle_(other.Release()) {}
    THandle& operator=(THandle&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.Release();
        }
        return *this;
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    TSystemHandle Get() const { return handle_; }
    bool Valid() const { return handle_ != InvalidSystemHandle; }
    TSystemHandle Release() {
        const TSystemHandle handle = handle_;
        handle_ = InvalidSystemHandle;
        return handle;
    }
    // Closes the handle, if any; the system's way differs.
    void Close();

private:
    TSystemHandle handle_ = InvalidSystemHandle;
};

// Makes a pipe whose two ends no child inherits unless they are put on its
// standard handles. Returns 0, or the system error code. Any thread.
std::uint32_t CreatePipe(THandle& readEnd, THandle& writeEnd);

// A second handle for the same pipe end, not inherited either. Returns 0 or the
// system error code. Any thread.
std::uint32_t DuplicateHandle(const THandle& source, THandle& copy);

enum class TIoStatus {
    Ok,     // count bytes moved
    Broken, // the other side is gone: end of file on a read, no reader on a write
    Failed, // error holds the system error code
    Ended,  // a read's writer process has ended; count: bytes the pipe held then
};
struct TIoResult {
    TIoStatus status = TIoStatus::Ok;
    std::uint32_t count = 0;
    std::uint32_t error = 0;
};

// Reads at most `maxCount` bytes; blocks until the pipe holds data or breaks.
// With `writer`, a process handle (TChildProcess::Handle), the read also ends
// once that process has ended, though others (a process that escaped its kill)
// may still hold the write end and keep the pipe from breaking: it returns Ended,
// reads nothing, and counts what the pipe holds at that moment, which is then all
// the writer left. Windows sees the writer's end only between two reads, not
// during one: there a kill takes the writer's whole job with it.
TIoResult ReadPipe(const THandle& readEnd, void* dest, std::uint32_t maxCount,
                   TSystemHandle writer = InvalidSystemHandle);
// Lets ReadPipeNoWait return at once on `readEnd`; ReadPipe still waits. Returns
// 0 or the system error code.
std::uint32_t AllowReadNoWait(const THandle& readEnd);
// Like ReadPipe, but returns Ok with count 0 at once when the pipe holds nothing.
// Needs AllowReadNoWait on the handle first.
TIoResult ReadPipeNoWait(const THandle& readEnd, void* dest, std::uint32_t maxCount);
// Writes all `count` bytes; blocks while the pipe has no room for them.
TIoResult WritePipe(const THandle& writeEnd, const void* data, std::uint32_t count);

// A flag that one thread raises and another waits for, without polling.
// Signal: any thread. Wait (through WaitForEventOrBrokenPipe): one thread.
class TWakeEvent final {
public:
    TWakeEvent();
    ~TWakeEvent();
    TWakeEvent(const TWakeEvent&) = delete;
    TWakeEvent& operator=(const TWakeEvent&) = delete;

    void Signal();
    // Lowers the flag.
    void Reset();
    TSystemHandle Handle() const { return handle_.Get(); }

private:
    THandle handle_;
};

enum class TWaitStatus { Signalled, Broken, ProcessEnded };

// Blocks until `event` is raised, the reading side of the pipe behind
// `writeEnd` has been closed by every process that held it (Broken), or
// `process`, the reader's process handle (TChildProcess::Handle), has ended
// (ProcessEnded), whoever else still holds the pipe. Where a pipe cannot report
// its reader's end (Windows), it is looked at a bounded rate.
TWaitStatus WaitForEventOrBrokenPipe(const THandle& writeEnd, TWakeEvent& event,
                                     TSystemHandle process = InvalidSystemHandle);
