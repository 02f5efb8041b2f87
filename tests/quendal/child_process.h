// Runs the built program on pipes the way the window does: standard input
// from one pipe, standard output and standard error into another. Test
// helper; one thread uses an instance.
#pragma once

#include <string>

namespace quendal_test {

class ChildProcess final {
public:
    ChildProcess(const std::string& program, const std::string& workDir);
    ~ChildProcess(); // kills and reaps a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void send(const std::string& text);
    void closeInput();
    // One read of at most 1024 bytes, as the window reads. False at end of
    // output, or when nothing came for `guardMs` (a hung child; the test fails).
    bool readChunk(std::string& chunk, int guardMs = 30000);
    bool timedOut() const { return timedOut_; }
    // Reaps the child; its exit code, or 128 + signal.
    int wait();

private:
    // POSIX: pid and descriptors; Windows: the process and pipe handles.
    long long pid_ = -1;
    int in_ = -1;  // our end of its standard input
    int out_ = -1; // our end of its output
    bool timedOut_ = false;
};

} // namespace quendal_test
