#include "Process.h"

#include <algorithm>
#include <mutex>
#include <windows.h>

namespace {
HANDLE Native(TSystemHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool IsExistingFile(const std::string& path) {
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Inheritable copies of the child's standard handles live only while the child
// is created; the lock keeps two starts from handing each other their copies
// where the system cannot restrict inheritance to a list.
std::mutex inheritLock;

class TAttributeList {
public:
    explicit TAttributeList(std::vector<HANDLE>& handles) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size))
            return;
        initialised_ = true;
        if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                      handles.size() * sizeof(HANDLE), nullptr, nullptr))
            list_ = list;
    }
    ~TAttributeList() {
        if (initialised_)
            DeleteProcThreadAttributeList(
                reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()));
    }
    TAttributeList(const TAttributeList&) = delete;
    TAttributeList& operator=(const TAttributeList&) = delete;

    // Null when the system has no handle list: then every inheritable handle goes.
    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

private:
    std::vector<char> storage_;
    bool initialised_ = false;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};
} // namespace

struct TChildProcess::State {
    THandle process;
    THandle thread;
    // Everything the child starts is in this job, so that a kill reaches it too.
    THandle job;
    std::mutex lock;
    bool killed = false;
    std::uint32_t killCode = 0;
};

TChildProcess::TChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::uint32_t TChildProcess::Start(const std::string& application, const std::string& command,
                                   const std::string& workDir, const TStartupInfo& startup,
                                   std::unique_ptr<TChildProcess>& child, TProcessInformation& info,
                                   std::string* failureText) {
    if (failureText)
        failureText->clear();
    // A program path with blanks that is not quoted would be tried piece by
    // piece ("C:\Program" first): a whole command that names a file is quoted.
    std::string commandLine = command;
    if (application.empty() && IsExistingFile(command) &&
        command.find_first_of(" \t") != std::string::npos && command.front() != '"')
        commandLine = '"' + command + '"';

    STARTUPINFOEXA startInfo{};
    startInfo.StartupInfo.cb = sizeof startInfo;
    startInfo.StartupInfo.dwFlags = startup.dwFlags;
    startInfo.StartupInfo.wShowWindow = startup.wShowWindow;

    std::lock_guard inheriting(inheritLock);
    std::vector<THandle> copies;
    std::vector<HANDLE> inherited;
    if (startup.dwFlags & StartUseStdHandles) {
        HANDLE* targets[3] = {&startInfo.StartupInfo.hStdInput, &startInfo.StartupInfo.hStdOutput,
                              &startInfo.StartupInfo.hStdError};
        const TSystemHandle sources[3] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
        for (int i = 0; i < 3; ++i) {
            if (sources[i] == InvalidSystemHandle) {
                *targets[i] = INVALID_HANDLE_VALUE;
                continue;
            }
            HANDLE copy = nullptr;
            if (!::DuplicateHandle(GetCurrentProcess(), Native(sources[i]), GetCurrentProcess(),
                                   &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
                return GetLastError();
            copies.emplace_back(reinterpret_cast<TSystemHandle>(copy));
            *targets[i] = copy;
            inherited.push_back(copy);
        }
    }
    TAttributeList attributes(inherited);
    DWORD flags = CREATE_SUSPENDED;
    if (!inherited.empty() && attributes.Get()) {
        startInfo.lpAttributeList = attributes.Get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    // Nothing to run: the system's answer to CreateProcess with neither name. Asked
    // directly, wine 8 crashes on it instead of answering.
    if (application.empty() && command.empty())
        return ERROR_INVALID_PARAMETER;

    std::vector<char> commandBuffer(commandLine.begin(), commandLine.end());
    commandBuffer.push_back('\0');
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(application.empty() ? nullptr : application.c_str(),
                        command.empty() ? nullptr : commandBuffer.data(), nullptr, nullptr, TRUE,
                        flags, nullptr, workDir.empty() ? nullptr : workDir.c_str(),
                        &startInfo.StartupInfo, &process))
        return GetLastError();
    copies.clear();

    auto state = std::make_unique<State>();
    state->process = THandle(reinterpret_cast<TSystemHandle>(process.hProcess));
    state->thread = THandle(reinterpret_cast<TSystemHandle>(process.hThread));
    // Created suspended, so it cannot start anything before it is in the job. A
    // system that refuses the job still runs the child; a kill then reaches the
    // child alone.
    if (HANDLE job = CreateJobObjectA(nullptr, nullptr)) {
        state->job = THandle(reinterpret_cast<TSystemHandle>(job));
        if (!AssignProcessToJobObject(job, process.hProcess))
            state->job.Close();
    }
    if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        TerminateProcess(process.hProcess, 1);
        return error;
    }
    child.reset(new TChildProcess(std::move(state)));
    info.hProcess = reinterpret_cast<std::uintptr_t>(process.hProcess);
    info.hThread = reinterpret_cast<std::uintptr_t>(process.hThread);
    info.dwProcessId = process.dwProcessId;
    info.dwThreadId = process.dwThreadId;
    return 0;
}

TChildProcess::~TChildProcess() = default;

std::uint32_t TChildProcess::Kill(std::uint32_t exitCode) {
    std::lock_guard guard(state_->lock);
    if (!TerminateProcess(Native(state_->process.Get()), exitCode))
        return GetLastError();
    // What the child started goes with it.
    if (state_->job.Valid())
        TerminateJobObject(Native(state_->job.Get()), exitCode);
    state_->killed = true;
    state_->killCode = exitCode;
    return 0;
}

TSystemHandle TChildProcess::Handle() const {
    return state_->process.Get();
}

bool TChildProcess::WaitForExit(int ms) const {
    return WaitForSingleObject(Native(state_->process.Get()),
                               ms < 0 ? INFINITE : static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

std::uint32_t TChildProcess::ExitCode(std::uint32_t& code) {
    std::lock_guard guard(state_->lock);
    DWORD status = 0;
    if (!GetExitCodeProcess(Native(state_->process.Get()), &status))
        return GetLastError();
    // A kill ends the child a moment later; its code is already settled.
    code = status == STILL_ACTIVE && state_->killed ? state_->killCode : status;
    return 0;
}

std::size_t PendingReaps() {
    // The system keeps an ended child's code until its last handle is closed:
    // there is nothing to reap.
    return 0;
}
