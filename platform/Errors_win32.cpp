/*
 * Gets the Windows error code from GetLastError and the system message for a code, with its
 * trailing CR LF, spaces and full stops removed.
 */
#include "Errors.h"

#include <windows.h>

std::uint32_t LastSystemError() {
    return GetLastError();
}

std::string SystemErrorText(std::uint32_t code) {
    if (code == ErrorWineNeeded)
        return "wine is needed to run Windows programs: install wine64 or wine";
    char buffer[256] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    // FormatMessageA returns 0 when it has no message or the buffer is too small, and the code
    // number is shown then.
    std::string result =
        length > 0 ? std::string(buffer, length) : "Unknown error " + std::to_string(code);
    while (!result.empty() &&
           (static_cast<unsigned char>(result.back()) <= 32 || result.back() == '.'))
        result.pop_back();
    return result;
}
