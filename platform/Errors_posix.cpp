/*
 * Gets the POSIX error code from errno and its text from strerror_r, with trailing spaces, control
 * characters and full stops trimmed.
 */
#include "Errors.h"

#include <cerrno>
#include <cstring>

namespace {
// strerror_r comes in two flavours; these overloads pick whichever the C library has.
[[maybe_unused]] const char* Pick(int result, const char* buffer) {
    // The XSI flavour returns 0 on success and fills the buffer. Any failure gives no text.
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* Pick(const char* result, const char*) {
    return result;
}
} // namespace

std::uint32_t LastSystemError() {
    return static_cast<std::uint32_t>(errno);
}

std::string SystemErrorText(std::uint32_t code) {
    if (code == ErrorWineNeeded)
        return "wine is needed to run Windows programs: install wine64 or wine";
    char buffer[256] = {};
    const char* text = Pick(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
    // With no text, "Unknown error" and the code are used.
    std::string result = text ? text : "Unknown error " + std::to_string(code);
    while (!result.empty() &&
           (static_cast<unsigned char>(result.back()) <= 32 || result.back() == '.'))
        result.pop_back();
    return result;
}
