#include "Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}
} // namespace

std::string ExecutableDir() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return "./";
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            return path.substr(0, path.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return WithSlash(home);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return WithSlash(found->pw_dir);
    return "/";
}

std::string ShellCommandLine() {
    // -i shows the prompt although standard input is a pipe; +m keeps job control
    // off, so the shell never tries to take over a terminal and stop itself.
    return "/bin/sh -i +m";
}
