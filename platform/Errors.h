// Exceptions shared by every layer, and the text of a system error code.
#pragma once

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

// The general exception class: misuse of a component ("Process not running"),
// failed file operations and the like. The application's top-level handler shows
// its message in the standard error box.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The silent abort: unwinds the callers like any other exception, but the
// application's top-level handler drops it without a word. Raised after a failed
// system call has already been reported through an error event.
class EAbort final : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// The code of a start that needs wine to run a Windows program where none is
// installed. Bit 29 marks it as ours, as the system does for application codes.
inline constexpr std::uint32_t ErrorWineNeeded = 0x20000001u;

// The system's code for an invalid argument: EINVAL on POSIX,
// ERROR_INVALID_PARAMETER on Windows.
#ifdef _WIN32
inline constexpr std::uint32_t ErrorInvalidParameter = 87;
#else
inline constexpr std::uint32_t ErrorInvalidParameter = EINVAL;
#endif

// The calling thread's last system error code (errno on POSIX).
std::uint32_t LastSystemError();

// The system's text for an error code, with trailing control characters, spaces
// and full stops removed.
std::string SystemErrorText(std::uint32_t code);
