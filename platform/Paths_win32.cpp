/*
 * Finds folders on Windows. The executable's folder comes from a module path read into a growing
 * buffer. Home comes from USERPROFILE, then HOMEDRIVE plus HOMEPATH. Folder parts are split at the
 * last '\', '/' or ':'.
 */
#include "Paths.h"

#include <vector>
#include <windows.h>

namespace {
std::string WithSeparator(std::string path) {
    if (path.empty() || (path.back() != '\\' && path.back() != '/'))
        path += '\\';
    return path;
}

std::string Environment(const char* name) {
    // Asked with no buffer, the call returns the size needed including the terminating null, or 0
    // when the variable is unset.
    const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0)
        return {};
    std::string value(size, '\0');
    const DWORD length = GetEnvironmentVariableA(name, value.data(), size);
    // On success the length excludes the null: 8 characters give size 9, then length 8. A value
    // that grew between the two calls empties the string.
    value.resize(length < size ? length : 0);
    return value;
}
} // namespace

std::string ExecutableDir() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return ".\\";
        // A result equal to the buffer size means the path was cut short, so the buffer doubles
        // and the call repeats.
        if (n < buffer.size()) {
            const std::string path(buffer.data(), n);
            return FolderPart(path);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string HomeDir() {
    if (std::string profile = Environment("USERPROFILE"); !profile.empty())
        return WithSeparator(profile);
    if (std::string path = Environment("HOMEDRIVE") + Environment("HOMEPATH"); !path.empty())
        return WithSeparator(path);
    // With neither source set, the drive root "C:\" is used.
    return "C:\\";
}

std::string FolderPart(const std::string& path) {
    // npos + 1 is 0: no separator, no folder part.
    return path.substr(0, path.find_last_of("\\/:") + 1);
}

std::string BundledDataDir() {
    return ExecutableDir();
}

std::string BundledProgramPath() {
    return ExecutableDir() + "quendal.exe";
}

std::string ShellCommandLine() {
    // The command interpreter shows its prompt and reads from standard input as it is.
    return "cmd";
}
