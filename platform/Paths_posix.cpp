#include "Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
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

std::string FolderPart(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
}

std::string BundledDataDir() {
    const std::string own = ExecutableDir();
    struct stat info {};
    if (stat((own + "samples").c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return own;
    // The folder above bin/, named without "..", as the user will see it.
    const std::string parent = own.substr(0, own.rfind('/', own.size() - 2) + 1);
    return (parent.empty() ? own + "../" : parent) + "share/quendalremote/";
}

std::string BundledProgramPath() {
    return ExecutableDir() + "quendal";
}

std::string ShellCommandLine() {
    // Lines reach the shell ending in CR LF, and a POSIX shell would take the CR
    // as part of the last word ("ls\r: not found"). So a small loop reads each
    // line, drops the CR and runs the rest in this same shell, so that cd and
    // variables last; a line that does not parse is reported and skipped rather
    // than ending the shell. -i keeps errors from ending it too; +m keeps job
    // control off, so it never tries to take over a terminal and stop itself.
    // The prompt goes to standard error, as an interactive shell writes it.
    return "/bin/sh -i +m -c '"
           "cr=$(printf \"\\r\"); "
           "while printf \"%s\" \"${PS1-$ }\" >&2; IFS= read -r l; do "
           "l=${l%\"$cr\"}; "
           "if /bin/sh -n -c \"$l\" 2>/dev/null; then eval \"$l\"; else /bin/sh -n -c \"$l\"; fi; "
           "done'";
}
