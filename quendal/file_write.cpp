/*
 * Writes a file whole or not at all. The constructor creates a fresh temporary beside the target,
 * then writes, syncs and closes it. `commit` renames the temporary over the target, and the
 * destructor removes a temporary that was never committed. A non-empty `temp_` means a finished
 * temporary still waits for commit. Every failure path clears it before throwing. A test hook,
 * asked at each step, can make that step fail with an errno value.
 */
#include "file_write.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quendal {

namespace {

// A function-local static, empty until a test sets it, so it exists on first use.
std::function<int(const std::string&, WriteStep)>& writeFault() {
    static std::function<int(const std::string&, WriteStep)> fault;
    return fault;
}

// 0 means no injected fault; any other value is the errno the step fails with.
int injected(const std::string& path, WriteStep step) {
    return writeFault() ? writeFault()(path, step) : 0;
}

// The system's words for an error number; never "Success" or an empty text.
std::string reasonOf(int error) {
    return error != 0 ? std::strerror(error) : "the system gave no reason";
}

#ifdef _WIN32
int openNew(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
}
long writeSome(int fd, const char* data, size_t size) {
    // `_write` takes an unsigned count, so each call is capped at 1 GiB. The caller's loop writes
    // the rest.
    return ::_write(fd, data, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}
int syncFile(int fd) {
    return ::_commit(fd);
}
int closeFile(int fd) {
    return ::_close(fd);
}
void takeMode(int, const std::string&) {}
#else
int openNew(const std::string& path) {
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}
long writeSome(int fd, const char* data, size_t size) {
    return ::write(fd, data, size);
}
int syncFile(int fd) {
    return ::fsync(fd);
}
int closeFile(int fd) {
    return ::close(fd);
}
// A file replaced keeps its permissions (the umask already applied to a new one).
void takeMode(int fd, const std::string& replaced) {
    struct stat st {};
    // Only a regular file lends its mode, masked to the permission bits. A failed `fchmod` is
    // ignored.
    if (::stat(replaced.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(fd, st.st_mode & 07777);
}
#endif

void removeQuietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

WriteError::WriteError(const std::string& path, const std::string& reason)
    : std::runtime_error("cannot write " + path + ": " + reason + "; nothing was written"),
      path_(path), reason_(reason) {}

PendingFile::PendingFile(std::string path, std::string_view content) : path_(std::move(path)) {
    std::random_device random;
    int fd = -1;
    // Tries up to 8 random names. A name clash (EEXIST) retries, and any other error stops at
    // once.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temp_ = path_ + ".tmp" + std::to_string(random());
        fd = openNew(temp_);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        // errno is saved before `temp_.clear()` can change it.
        const int error = errno;
        temp_.clear();
        throw WriteError(path_, reasonOf(error));
    }
    // Closes the descriptor if still open and removes the temporary. It then clears `temp_` so the
    // destructor does nothing, and throws.
    auto fail = [&](int error) {
        if (fd >= 0)
            closeFile(fd);
        removeQuietly(temp_);
        temp_.clear();
        throw WriteError(path_, reasonOf(error));
    };
    takeMode(fd, path_);
    const int dataFault = injected(path_, WriteStep::Data);
    // An injected data fault writes half the bytes, then fails. For example, 1000 bytes become 500
    // written, then an error.
    const size_t size = dataFault ? content.size() / 2 : content.size();
    for (size_t done = 0; done < size;) {
        const long n = writeSome(fd, content.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC); // no progress and no reason: the disk is full
        done += static_cast<size_t>(n);
    }
    if (dataFault)
        fail(dataFault);
    // On disk before it can replace the old file, so a crash leaves one or the other.
    if (const int fault = injected(path_, WriteStep::Sync))
        fail(fault);
    if (syncFile(fd) != 0)
        fail(errno);
    const int closeFault = injected(path_, WriteStep::Close);
    const int closed = closeFile(fd);
    // errno is read right after the close. Setting `fd` to -1 stops `fail` from closing it a
    // second time.
    const int closeError = errno;
    fd = -1;
    if (closeFault)
        fail(closeFault);
    // EINTR from close is not counted as a failure.
    if (closed != 0 && closeError != EINTR)
        fail(closeError);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::exchange(other.temp_, {})) {}

PendingFile::~PendingFile() {
    if (!temp_.empty())
        removeQuietly(temp_);
}

void PendingFile::commit() {
    // An empty `temp_` means commit already ran or a failure cleared it.
    if (temp_.empty())
        throw WriteError(path_, "written already");
    // An injected rename fault skips the real rename.
    int error = injected(path_, WriteStep::Rename);
#ifdef _WIN32
    if (error == 0) {
        std::error_code ec;
        std::filesystem::rename(temp_, path_, ec);
        if (ec) {
            removeQuietly(temp_);
            temp_.clear();
            throw WriteError(path_, ec.message());
        }
    }
#else
    if (error == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0)
        error = errno;
#endif
    if (error != 0) {
        removeQuietly(temp_);
        temp_.clear();
        throw WriteError(path_, reasonOf(error));
    }
    // Cleared on success, so the destructor removes nothing.
    temp_.clear();
#ifndef _WIN32
    // The rename itself on disk: the folder's entry.
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    // If the folder cannot be opened, the directory sync is skipped. The rename has already
    // happened by then.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
#endif
}

void writeFileAtomically(const std::string& path, std::string_view content) {
    // If commit throws, the temporary's destructor runs as the exception leaves.
    PendingFile(path, content).commit();
}

void setWriteFaultForTests(std::function<int(const std::string& path, WriteStep step)> fault) {
    // Passing an empty function removes the hook.
    writeFault() = std::move(fault);
}

} // namespace quendal
