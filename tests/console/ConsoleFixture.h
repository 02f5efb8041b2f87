// A runner on a plain-loop UI thread, with every event recorded, and the checks
// that a test left no thread, descriptor or child behind.
#pragma once

#include "ConsoleApp.h"
#include "Errors.h"
#include "Process.h"
#include "TestDispatcher.h"
#include "Threads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// Open handles and threads of this process, and processes that this one started
// that are still alive (Windows leaves no zombies).
inline int CountHandles() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

inline int CountSnapshot(DWORD what) {
    int count = 0;
    const DWORD self = GetCurrentProcessId();
    const HANDLE snapshot = CreateToolhelp32Snapshot(what, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    if (what == TH32CS_SNAPTHREAD) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more;
             more = Thread32Next(snapshot, &entry))
            count += entry.th32OwnerProcessID == self;
    } else {
        PROCESSENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32First(snapshot, &entry); more;
             more = Process32Next(snapshot, &entry))
            count += entry.th32ParentProcessID == self;
    }
    CloseHandle(snapshot);
    return count;
}

inline int CountThreads() {
    return CountSnapshot(TH32CS_SNAPTHREAD);
}

inline int CountChildren() {
    return CountSnapshot(TH32CS_SNAPPROCESS);
}
#else
// Entries of a /proc folder (fds, tasks) of this process.
inline int CountEntries(const char* folder) {
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

inline int CountHandles() {
    return CountEntries("/proc/self/fd");
}

inline int CountThreads() {
    return CountEntries("/proc/self/task");
}
// Processes, zombies included, whose parent is this process.
inline int CountChildren() {
    int count = 0;
    const std::string self = std::to_string(getpid());
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            std::getline(stat, line);
            // pid (comm) state ppid ...: comm may hold spaces, so start after ')'.
            std::istringstream rest(line.substr(line.rfind(')') + 1));
            std::string state, ppid;
            rest >> state >> ppid;
            if (ppid == self)
                ++count;
        }
        closedir(dir);
    }
    return count;
}
#endif

inline std::string FakeChild(const std::string& args) {
    return std::string("\"") + FAKE_CHILD + "\" " + args;
}

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<TConsoleApp>(ui);
        app->OnOutput = [this](TConsoleApp* sender, const std::string& text) {
            EXPECT_EQ(sender, app.get());
            EXPECT_TRUE(ui.IsUiThread());
            chunks.push_back(text);
            output += text;
            if (onOutput)
                onOutput(text);
        };
        app->OnDone = [this](TConsoleApp* sender, std::uint32_t code) {
            EXPECT_EQ(sender, app.get());
            EXPECT_TRUE(ui.IsUiThread());
            EXPECT_FALSE(app->Running());
            doneCodes.push_back(code);
        };
        app->OnError = [this](TConsoleApp*, std::uint32_t code, const std::string& text) {
            errors.emplace_back(code, text);
        };
    }

    void TearDown() override {
        app.reset();
        // Every thread and every child of the test must be gone.
        EXPECT_TRUE(
            ui.ServeUntil([] { return TWorkerThread::LiveCount() == 0 && PendingReaps() == 0; }));
        EXPECT_TRUE(NoChildLeft());
    }

    // On Windows a killed process ends a moment after the kill returns, so the
    // count is waited for; a child left running never reaches it.
    bool NoChildLeft() {
        return ui.ServeUntil([] { return CountChildren() == 0; });
    }

    void Start(const std::string& args) {
        app->SetCommand(FakeChild(args));
        app->Execute();
    }
    bool WaitDone(std::size_t runs = 1) {
        return ui.ServeUntil([&] { return doneCodes.size() >= runs; });
    }
    bool WaitOutput(const std::string& text) {
        return ui.ServeUntil([&] { return output.find(text) != std::string::npos; });
    }

    TTestDispatcher ui;
    std::unique_ptr<TConsoleApp> app;
    std::string output;
    std::vector<std::string> chunks;
    std::vector<std::uint32_t> doneCodes;
    std::vector<std::pair<std::uint32_t, std::string>> errors;
    std::function<void(const std::string&)> onOutput;
};
