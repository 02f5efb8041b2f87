// A console program whose behaviour its arguments select, for the runner's tests
// and benchmarks (the GUI tests may use it too). Pass its path with
// $<TARGET_FILE:fake_child>. Modes:
//   echo               copies standard input to standard output line by line
//                      until end of input, then exits 0
//   write N            writes N bytes ('a'..'z' over and over) in one write, exits 0
//   zero               writes "ab", a zero byte and "cd" in one write, exits 0
//   exit N             exits with code N at once
//   ask N              N times: writes "Q<i>? " without a line break, reads a
//                      line and writes "A<i>=<line>\n" (together with the next
//                      question); exits 0 at end of input
//   silent MS          writes nothing and reads nothing for MS ms, then exits 0
//   wait-input MS      waits up to MS ms for standard input to become readable,
//                      writes nothing, exits 0
//   tick N MS          writes "tick\n" N times, MS ms apart, then exits 0
//   close-stdin MS     closes standard input, writes "closed\n", waits MS ms,
//                      writes "later\n", exits 0
//   grandchild         starts a grandchild that inherits its handles and sleeps
//                      60 s; writes "started\n" and sleeps 60 s itself
//   escape hold|write MS
//                      (POSIX) starts a grandchild that leaves our process group
//                      and session, as `setsid prog &` does, and keeps our
//                      standard handles until no one reads its output any more
//                      (at most 5 min): "hold" writes nothing, "write" writes
//                      "escaped\n" without a pause. Writes "started\n", sleeps MS
//                      ms, exits 0
//   flood TEXT         writes TEXT over and over without a pause until it is
//                      killed or its output breaks
//   pwd                writes its working directory and a line break, exits 0
//   args ...           writes each argument in [brackets] and a line break
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
// Bytes as they are: no CR LF translation on either pipe.
const int binaryStdio = (_setmode(0, _O_BINARY), _setmode(1, _O_BINARY));

// Up to `ms` ms for standard input to hold data or break.
void WaitForInput(long ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    DWORD available = 0;
    while (
        PeekNamedPipe(GetStdHandle(STD_INPUT_HANDLE), nullptr, 0, nullptr, &available, nullptr) &&
        available == 0 && std::chrono::steady_clock::now() < end)
        Sleep(10); // a pipe handle cannot be waited on
}

// Itself again, sleeping, with our standard handles.
bool StartSleepingCopy() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string command = std::string("\"") + path + "\" silent 60000";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(path, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}
#else
void WaitForInput(long ms) {
    pollfd fd{0, POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(ms));
}
#endif

void WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(1, data, size);
        if (n <= 0)
            std::exit(2);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}
void WriteAll(const std::string& text) {
    WriteAll(text.data(), text.size());
}
// The child's own pace: it plays a program that is slow, silent or hung. The tests
// that drive it wait on what it writes or on its end, never on a time.
void SleepMs(long ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
bool ReadLine(std::string& line) {
    line.clear();
    char c;
    for (;;) {
        const ssize_t n = ::read(0, &c, 1);
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            break;
        if (c != '\r')
            line += c;
    }
    return true;
}
long Arg(int argc, char** argv, int i) {
    return i < argc ? std::atol(argv[i]) : 0;
}
} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::string line;
    if (mode == "echo") {
        while (ReadLine(line))
            WriteAll(line + "\n");
    } else if (mode == "write") {
        // The pattern a..z repeated, written in large blocks cut from one
        // buffer, so the child costs little beside the pipe itself.
        std::vector<char> block(26 * 2048);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>('a' + i % 26);
        for (std::size_t left = static_cast<std::size_t>(Arg(argc, argv, 2)); left > 0;) {
            const std::size_t n = std::min(left, block.size());
            WriteAll(block.data(), n);
            left -= n;
        }
    } else if (mode == "zero") {
        WriteAll("ab\0cd", 5);
    } else if (mode == "exit") {
        return static_cast<int>(Arg(argc, argv, 2));
    } else if (mode == "ask") {
        // Like a program on buffered standard output that flushes before each
        // read: an answer's echo and the next question leave in one write.
        const long count = Arg(argc, argv, 2);
        std::string pending;
        for (long i = 1; i <= count; ++i) {
            WriteAll(pending + "Q" + std::to_string(i) + "? ");
            if (!ReadLine(line))
                break;
            pending = "A" + std::to_string(i) + "=" + line + "\n";
        }
        WriteAll(pending);
    } else if (mode == "silent") {
        SleepMs(Arg(argc, argv, 2));
    } else if (mode == "wait-input") {
        WaitForInput(Arg(argc, argv, 2));
    } else if (mode == "tick") {
        for (long i = 0; i < Arg(argc, argv, 2); ++i) {
            WriteAll("tick\n");
            SleepMs(Arg(argc, argv, 3));
        }
    } else if (mode == "close-stdin") {
#ifdef _WIN32
        CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
#else
        ::close(0);
#endif
        WriteAll("closed\n");
        SleepMs(Arg(argc, argv, 2));
        WriteAll("later\n");
    } else if (mode == "grandchild") {
#ifdef _WIN32
        if (!StartSleepingCopy())
            return 3;
#else
        if (fork() == 0) {
            SleepMs(60000);
            return 0;
        }
#endif
        WriteAll("started\n");
        SleepMs(60000);
    } else if (mode == "escape") {
#ifdef _WIN32
        return 64;
#else
        const bool writes = argc > 2 && std::string(argv[2]) == "write";
        if (fork() == 0) {
            setsid();
            // Longer than any test may take: only a runner that never lets the
            // pipes go meets this end.
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            const std::string text = "escaped\n";
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0)
                    return 0;
                // The write end reports POLLERR once its reader is gone.
                pollfd out{1, static_cast<short>(writes ? POLLOUT : 0), 0};
                if (::poll(&out, 1, static_cast<int>(left)) < 0 || (out.revents & ~POLLOUT))
                    return 0;
                if (writes && (out.revents & POLLOUT) && ::write(1, text.data(), text.size()) < 0)
                    return 0;
            }
        }
        WriteAll("started\n");
        SleepMs(Arg(argc, argv, 3));
#endif
    } else if (mode == "flood") {
        const std::string unit = argc > 2 && argv[2][0] != '\0' ? argv[2] : "flood\n";
        std::string text;
        while (text.size() < 4096)
            text += unit;
        for (;;)
            WriteAll(text); // ends the program once nobody reads
    } else if (mode == "pwd") {
        WriteAll(std::filesystem::current_path().string() + "\n");
    } else if (mode == "args") {
        for (int i = 2; i < argc; ++i)
            WriteAll(std::string("[") + argv[i] + "]");
        WriteAll("\n");
    } else {
        std::fprintf(stderr, "fake_child: unknown mode '%s'\n", mode.c_str());
        return 64;
    }
    return 0;
}
