/*
 * Starts a program with posix_spawn in the given working directory, with its standard input
 * reading from one pipe and its standard output and standard error both writing into a second
 * pipe. The object keeps our write end in in_, our read end in out_ and the child's pid in pid_.
 * send and closeInput feed the child, readChunk drains its output under a poll guard, and wait
 * reaps the child and clears pid_, so the destructor kills and reaps only a child not yet reaped.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quendal_test {

ChildProcess::ChildProcess(const std::string& program, const std::string& workDir) {
    // Ignored so that writing to a child that has exited fails with EPIPE, which send takes as the
    // child having gone, instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps our ends out of the child; the dup2 copies onto descriptors 0, 1 and 2 do
    // not carry the flag.
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's ends were closed just before this, so once the child exits, reads here see end
    // of output.
    in_ = toChild[1];
    out_ = fromChild[0];
    // On a failed spawn the pipes stay open for the destructor to close, and started() reports
    // false.
    if (rc != 0)
        pid_ = -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        wait();
    }
    if (in_ >= 0)
        ::close(in_);
    if (out_ >= 0)
        ::close(out_);
}

void ChildProcess::send(const std::string& text) {
    size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the child has gone; its exit code tells the rest
        done += static_cast<size_t>(n);
    }
}

void ChildProcess::closeInput() {
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
}

bool ChildProcess::readChunk(std::string& chunk, int guardMs) {
    pollfd p{out_, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, guardMs);
    while (r < 0 && errno == EINTR);
    if (r == 0) {
        timedOut_ = true;
        return false;
    }
    char buf[1024];
    ssize_t n;
    do
        n = ::read(out_, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    chunk.assign(buf, static_cast<size_t>(n));
    return true;
}

int ChildProcess::wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(static_cast<pid_t>(pid_), &status, 0);
    while (r < 0 && errno == EINTR);
    pid_ = -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by SIGKILL (9), as the destructor does, gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace quendal_test
