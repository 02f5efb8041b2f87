#include "Pipe.h"

#include <stdexcept>
#include <windows.h>

namespace {
HANDLE Native(TSystemHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// How often the input pump looks at a pipe whose reader may have gone while the
// child still runs: a wait on the input buffer's event bounded by this.
constexpr DWORD BrokenPipeCheckMs = 50;

bool IsBrokenPipeError(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA;
}
} // namespace

void THandle::Close() {
    if (Valid())
        CloseHandle(Native(Release()));
}

std::uint32_t CreatePipe(THandle& readEnd, THandle& writeEnd) {
    // Not inheritable: the child gets inheritable copies of its own ends only
    // while it is being created (TChildProcess::Start).
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &security, 0))
        return GetLastError();
    readEnd = THandle(reinterpret_cast<TSystemHandle>(read));
    writeEnd = THandle(reinterpret_cast<TSystemHandle>(write));
    return 0;
}

std::uint32_t DuplicateHandle(const THandle& source, THandle& copy) {
    HANDLE duplicate = nullptr;
    if (!::DuplicateHandle(GetCurrentProcess(), Native(source.Get()), GetCurrentProcess(),
                           &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return GetLastError();
    copy = THandle(reinterpret_cast<TSystemHandle>(duplicate));
    return 0;
}

TIoResult ReadPipe(const THandle& readEnd, void* dest, std::uint32_t maxCount,
                   TSystemHandle writer) {
    // An anonymous pipe cannot be waited on beside a process: the writer's end is
    // seen here, before the read, and not while it waits.
    if (writer != InvalidSystemHandle && WaitForSingleObject(Native(writer), 0) == WAIT_OBJECT_0) {
        DWORD held = 0;
        if (!PeekNamedPipe(Native(readEnd.Get()), nullptr, 0, nullptr, &held, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE)
                return {TIoStatus::Broken, 0, 0};
            return {TIoStatus::Failed, 0, error};
        }
        return {TIoStatus::Ended, held, 0};
    }
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(Native(readEnd.Get()), dest, maxCount, &n, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE)
                return {TIoStatus::Broken, 0, 0};
            return {TIoStatus::Failed, 0, error};
        }
        // A writer's zero-byte write completes a read with nothing: not the end.
        if (n > 0 || maxCount == 0)
            return {TIoStatus::Ok, n, 0};
    }
}

std::uint32_t AllowReadNoWait(const THandle&) {
    // ReadPipeNoWait asks the pipe how much it holds first; nothing to set up.
    return 0;
}

TIoResult ReadPipeNoWait(const THandle& readEnd, void* dest, std::uint32_t maxCount) {
    DWORD available = 0;
    if (!PeekNamedPipe(Native(readEnd.Get()), nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE)
            return {TIoStatus::Broken, 0, 0};
        return {TIoStatus::Failed, 0, error};
    }
    if (available == 0 || maxCount == 0)
        return {TIoStatus::Ok, 0, 0};
    // Only what is there already: this read cannot block.
    return ReadPipe(readEnd, dest, available < maxCount ? available : maxCount,
                    InvalidSystemHandle);
}

TIoResult WritePipe(const THandle& writeEnd, const void* data, std::uint32_t count) {
    const auto* bytes = static_cast<const char*>(data);
    std::uint32_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!WriteFile(Native(writeEnd.Get()), bytes + done, count - done, &n, nullptr)) {
            const DWORD error = GetLastError();
            if (IsBrokenPipeError(error))
                return {TIoStatus::Broken, done, 0};
            return {TIoStatus::Failed, done, error};
        }
        done += n;
    }
    return {TIoStatus::Ok, done, 0};
}

TWakeEvent::TWakeEvent() {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        throw std::runtime_error("CreateEvent failed with error " + std::to_string(GetLastError()));
    handle_ = THandle(reinterpret_cast<TSystemHandle>(event));
}

TWakeEvent::~TWakeEvent() = default;

void TWakeEvent::Signal() {
    SetEvent(Native(handle_.Get()));
}

void TWakeEvent::Reset() {
    ResetEvent(Native(handle_.Get()));
}

TWaitStatus WaitForEventOrBrokenPipe(const THandle& writeEnd, TWakeEvent& event,
                                     TSystemHandle process) {
    // An anonymous pipe signals nothing when its reader goes. A write of zero
    // bytes tells: it fails with ERROR_NO_DATA once no reader is left. Between
    // two such checks the wait sleeps on the event and the reader's process, so
    // new input is taken at once, the child's end is seen at once, and a child
    // that keeps running with its input closed costs at most
    // 1000 / BrokenPipeCheckMs wake-ups a second.
    const HANDLE handles[2] = {Native(event.Handle()), Native(process)};
    const DWORD count = process == InvalidSystemHandle ? 1 : 2;
    for (;;) {
        DWORD written = 0;
        if (!WriteFile(Native(writeEnd.Get()), "", 0, &written, nullptr) &&
            IsBrokenPipeError(GetLastError()))
            return TWaitStatus::Broken;
        const DWORD result = WaitForMultipleObjects(count, handles, FALSE, BrokenPipeCheckMs);
        if (result == WAIT_OBJECT_0)
            return TWaitStatus::Signalled;
        if (result == WAIT_OBJECT_0 + 1)
            return TWaitStatus::ProcessEnded;
        if (result == WAIT_FAILED)
            return TWaitStatus::Broken;
    }
}
