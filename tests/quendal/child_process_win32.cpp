// The same helper on Windows: anonymous pipes and CreateProcess. A hung child
// is left to the test's time limit (ReadFile cannot wait with a deadline on an
// anonymous pipe without a second thread).
#include "child_process.h"

#include <windows.h>

namespace quendal_test {

namespace {
HANDLE handleOf(int value) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value));
}
int valueOf(HANDLE h) {
    return static_cast<int>(reinterpret_cast<intptr_t>(h));
}
} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::string& workDir) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr, ourIn = nullptr, ourOut = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &ourIn, &inherit, 0))
        return;
    if (!CreatePipe(&ourOut, &childOut, &inherit, 0)) {
        CloseHandle(childIn);
        CloseHandle(ourIn);
        return;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(ourIn, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(ourOut, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn;
    si.hStdOutput = childOut;
    si.hStdError = childOut;
    PROCESS_INFORMATION pi{};
    std::string commandLine = "\"" + program + "\"";
    const BOOL ok = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW, nullptr, workDir.c_str(), &si, &pi);
    CloseHandle(childIn);
    CloseHandle(childOut);
    in_ = valueOf(ourIn);
    out_ = valueOf(ourOut);
    if (!ok)
        return;
    CloseHandle(pi.hThread);
    pid_ = valueOf(pi.hProcess); // the process handle stands in for the pid
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        TerminateProcess(handleOf(pid_), 1);
        wait();
    }
    closeInput();
    if (out_ >= 0)
        CloseHandle(handleOf(out_));
}

void ChildProcess::send(const std::string& text) {
    size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
        DWORD n = 0;
        if (!WriteFile(handleOf(in_), text.data() + done, static_cast<DWORD>(text.size() - done),
                       &n, nullptr) ||
            n == 0)
            return; // the child has gone; its exit code tells the rest
        done += n;
    }
}

void ChildProcess::closeInput() {
    if (in_ >= 0)
        CloseHandle(handleOf(in_));
    in_ = -1;
}

bool ChildProcess::readChunk(std::string& chunk, int) {
    char buf[1024];
    DWORD n = 0;
    if (!ReadFile(handleOf(out_), buf, sizeof buf, &n, nullptr) || n == 0)
        return false;
    chunk.assign(buf, n);
    return true;
}

int ChildProcess::wait() {
    if (pid_ <= 0)
        return -1;
    const HANDLE process = handleOf(pid_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    pid_ = -1;
    return static_cast<int>(code);
}

} // namespace quendal_test
