// Starting, killing and reaping the console runner's child process.
#pragma once

#include "Pipe.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How a child is started. `dwFlags` selects which of the other fields count.
struct TStartupInfo {
    std::uint32_t cb = 0;          // size of this structure
    std::uint32_t dwFlags = 0;     // StartUseStdHandles | StartUseShowWindow
    std::uint16_t wShowWindow = 0; // ShowHide keeps the child's window hidden
    TSystemHandle hStdInput = InvalidSystemHandle;
    TSystemHandle hStdOutput = InvalidSystemHandle;
    TSystemHandle hStdError = InvalidSystemHandle;
};

inline constexpr std::uint32_t StartUseShowWindow = 0x1;
inline constexpr std::uint32_t StartUseStdHandles = 0x100;
inline constexpr std::uint16_t ShowHide = 0;

// What a successful start tells about the child. On POSIX `hProcess` is a pidfd
// that the runner owns (never close it); `hThread` is unused (0); `dwProcessId`
// is the child's pid and `dwThreadId` that of its main thread, the same number.
struct TProcessInformation {
    std::uintptr_t hProcess = 0;
    std::uintptr_t hThread = 0;
    std::uint32_t dwProcessId = 0;
    std::uint32_t dwThreadId = 0;
};

// The exit code of a child that has not ended yet.
inline constexpr std::uint32_t StillActiveExitCode = 259;

// One started child, in a process group of its own. The object never leaves a
// zombie behind: a child that still runs when the object goes is reaped by a
// helper thread once it ends. All members are safe to call from any thread.
class TChildProcess final {
public:
    // Starts `application` (when not empty) with `command` as its command line,
    // or else `command`: a whole `command` that names an existing file runs as
    // it stands; otherwise its first word, looked up in PATH, runs with the
    // other words as arguments. No shell sees it. `workDir` empty keeps ours.
    // A program that names an existing Windows .exe runs through wine64 (or wine)
    // from PATH; with neither, the start fails with ErrorWineNeeded.
    // With StartUseStdHandles the child's 0, 1 and 2 are the three handles.
    // Returns 0 and sets `child` and `info`, or returns the system error code;
    // where the code's own text would mislead (a script whose interpreter is
    // missing fails with "No such file or directory" though the script is
    // there), `failureText` gets a text that says what is wrong, and stays
    // empty otherwise.
    static std::uint32_t Start(const std::string& application, const std::string& command,
                               const std::string& workDir, const TStartupInfo& startup,
                               std::unique_ptr<TChildProcess>& child, TProcessInformation& info,
                               std::string* failureText = nullptr);

    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Kills the child and everything in its process group; from now on the
    // child's exit code is `exitCode`. Returns 0 or the system error code.
    std::uint32_t Kill(std::uint32_t exitCode);

    // The child's process handle (its pidfd on POSIX) for waits, valid while this
    // object lives.
    TSystemHandle Handle() const;

    // Blocks up to `ms` milliseconds until the child has ended; true if it has.
    bool WaitForExit(int ms) const;

    // The child's exit code: StillActiveExitCode while it runs, 128 + signal
    // number when a signal other than our kill ended it. Reaps an ended child.
    // Returns 0 or the system error code.
    std::uint32_t ExitCode(std::uint32_t& code);

private:
    struct State;
    explicit TChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Splits a command line into words: blanks separate words, "..." and '...'
// group (inside "...", \" and \\ stand for " and \), nothing is expanded.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Children handed to the helper reaper that have not ended yet. Any thread.
std::size_t PendingReaps();
