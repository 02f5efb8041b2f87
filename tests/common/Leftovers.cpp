#include "Leftovers.h"

#include "Process.h"
#include "Threads.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Creation time of a process, 0 when it cannot be read.
unsigned long long CreationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A process whose parent id is ours is our child only if it is not older than
// we are: otherwise its parent was an earlier owner of our id.
bool StartedByUs(DWORD id, unsigned long long ourCreation) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process)
        // Gone since the snapshot, or not ours to look at: only the second
        // could still be a child, and a child of ours is always ours to open.
        return false;
    const unsigned long long creation = CreationTime(process);
    CloseHandle(process);
    return creation == 0 || creation >= ourCreation;
}
#else
// Entries of a /proc folder (fds, tasks) of this process.
int CountEntries(const char* folder) {
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}
#endif

} // namespace

#ifdef _WIN32
int CountHandles() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

int CountThreads() {
    int count = 0;
    const DWORD self = GetCurrentProcessId();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == self;
    CloseHandle(snapshot);
    return count;
}

int CountChildren() {
    int count = 0;
    const DWORD self = GetCurrentProcessId();
    const unsigned long long ourCreation = CreationTime(GetCurrentProcess());
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == self && entry.th32ProcessID != self &&
            StartedByUs(entry.th32ProcessID, ourCreation))
            ++count;
    CloseHandle(snapshot);
    return count;
}
#else
int CountHandles() {
    return CountEntries("/proc/self/fd");
}

int CountThreads() {
    return CountEntries("/proc/self/task");
}

// A child that ends before its parent is reparented to init or a subreaper, so
// on POSIX the parent id alone is enough.
int CountChildren() {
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

void MarkMainReached() {
    if (const char* mark = std::getenv("QR_MAIN_REACHED"))
        std::ofstream{mark};
}

std::string Leftovers() {
    std::string text;
    const auto add = [&text](std::size_t count, const char* what) {
        if (count == 0)
            return;
        text += text.empty() ? "" : ", ";
        text += std::to_string(count) + " " + what;
    };
    const int children = CountChildren();
    add(children > 0 ? static_cast<std::size_t>(children) : 0, "child processes");
    add(TWorkerThread::LiveCount(), "worker threads");
    add(PendingReaps(), "children waiting for the reaper");
    return text;
}
