#include "Pipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
int Fd(TSystemHandle handle) {
    return static_cast<int>(handle);
}

// A write to a pipe without a reader must fail with EPIPE, not end the program.
void IgnoreBrokenPipeSignal() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Keeps pipe ends off 0, 1 and 2, so that putting them on a child's standard
// handles can never overwrite one with another.
std::uint32_t MoveAboveStdHandles(THandle& handle) {
    if (Fd(handle.Get()) > 2)
        return 0;
    const int moved = fcntl(Fd(handle.Get()), F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        return static_cast<std::uint32_t>(errno);
    handle = THandle(static_cast<TSystemHandle>(moved));
    return 0;
}

// One read of what is there. With nothing there yet on a handle in no-wait mode, `wait` waits
// for data or the end; without it the read gives 0 bytes.
TIoResult Read(const THandle& readEnd, void* dest, std::uint32_t maxCount, bool wait) {
    for (;;) {
        const ssize_t n = ::read(Fd(readEnd.Get()), dest, maxCount);
        if (n > 0)
            return {TIoStatus::Ok, static_cast<std::uint32_t>(n), 0};
        if (n == 0)
            return {maxCount == 0 ? TIoStatus::Ok : TIoStatus::Broken, 0, 0};
        if (errno == EAGAIN) {
            if (!wait)
                return {TIoStatus::Ok, 0, 0};
            pollfd fd{Fd(readEnd.Get()), POLLIN, 0};
            if (::poll(&fd, 1, -1) < 0 && errno != EINTR)
                return {TIoStatus::Failed, 0, static_cast<std::uint32_t>(errno)};
            continue;
        }
        if (errno != EINTR)
            return {TIoStatus::Failed, 0, static_cast<std::uint32_t>(errno)};
    }
}
} // namespace

void THandle::Close() {
    // On Linux the descriptor is gone even when close reports an error, so
    // there is nothing to retry.
    if (Valid())
        ::close(Fd(Release()));
}

std::uint32_t CreatePipe(THandle& readEnd, THandle& writeEnd) {
    IgnoreBrokenPipeSignal();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return static_cast<std::uint32_t>(errno);
    THandle read(static_cast<TSystemHandle>(fds[0]));
    THandle write(static_cast<TSystemHandle>(fds[1]));
    if (const auto error = MoveAboveStdHandles(read))
        return error;
    if (const auto error = MoveAboveStdHandles(write))
        return error;
    readEnd = std::move(read);
    writeEnd = std::move(write);
    return 0;
}

std::uint32_t DuplicateHandle(const THandle& source, THandle& copy) {
    const int fd = fcntl(Fd(source.Get()), F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return static_cast<std::uint32_t>(errno);
    copy = THandle(static_cast<TSystemHandle>(fd));
    return 0;
}

TIoResult ReadPipe(const THandle& readEnd, void* dest, std::uint32_t maxCount,
                   TSystemHandle writer) {
    if (writer == InvalidSystemHandle)
        return Read(readEnd, dest, maxCount, true);
    // The writer's pidfd turns readable once it has ended. It is looked at first,
    // so that a pipe that someone else keeps full cannot hide the end.
    pollfd fds[2] = {{Fd(writer), POLLIN, 0}, {Fd(readEnd.Get()), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {TIoStatus::Failed, 0, static_cast<std::uint32_t>(errno)};
        if (fds[0].revents) {
            int held = 0;
            if (::ioctl(Fd(readEnd.Get()), FIONREAD, &held) != 0)
                return {TIoStatus::Failed, 0, static_cast<std::uint32_t>(errno)};
            return {TIoStatus::Ended, static_cast<std::uint32_t>(held), 0};
        }
        // Data or the break: the read below does not wait.
        if (fds[1].revents)
            return Read(readEnd, dest, maxCount, true);
    }
}

std::uint32_t AllowReadNoWait(const THandle& readEnd) {
    // Only our own end's open file description changes: the child's write end
    // is a description of its own and stays blocking.
    const int flags = fcntl(Fd(readEnd.Get()), F_GETFL);
    if (flags < 0 || fcntl(Fd(readEnd.Get()), F_SETFL, flags | O_NONBLOCK) < 0)
        return static_cast<std::uint32_t>(errno);
    return 0;
}

TIoResult ReadPipeNoWait(const THandle& readEnd, void* dest, std::uint32_t maxCount) {
    return Read(readEnd, dest, maxCount, false);
}

TIoResult WritePipe(const THandle& writeEnd, const void* data, std::uint32_t count) {
    const auto* bytes = static_cast<const char*>(data);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(Fd(writeEnd.Get()), bytes + done, count - done);
        if (n >= 0) {
            done += static_cast<std::uint32_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EPIPE)
            return {TIoStatus::Broken, done, 0};
        return {TIoStatus::Failed, done, static_cast<std::uint32_t>(errno)};
    }
    return {TIoStatus::Ok, done, 0};
}

TWakeEvent::TWakeEvent() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    handle_ = THandle(static_cast<TSystemHandle>(fd));
}

TWakeEvent::~TWakeEvent() = default;

void TWakeEvent::Signal() {
    const std::uint64_t one = 1;
    // EAGAIN means the counter is already raised, which is all we want.
    while (::write(Fd(handle_.Get()), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TWakeEvent::Reset() {
    std::uint64_t value = 0;
    while (::read(Fd(handle_.Get()), &value, sizeof value) < 0 && errno == EINTR) {
    }
}

TWaitStatus WaitForEventOrBrokenPipe(const THandle& writeEnd, TWakeEvent& event,
                                     TSystemHandle process) {
    // A pipe's write end reports POLLERR once no reader is left, whatever events
    // were asked for; asking for none keeps a pipe with room from waking us. A
    // pidfd turns readable once its process has ended.
    pollfd fds[3] = {{Fd(event.Handle()), POLLIN, 0},
                     {Fd(writeEnd.Get()), 0, 0},
                     {process == InvalidSystemHandle ? -1 : Fd(process), POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 3, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return TWaitStatus::Broken;
        if (fds[0].revents & POLLIN)
            return TWaitStatus::Signalled;
        if (fds[2].revents)
            return TWaitStatus::ProcessEnded;
    }
}
