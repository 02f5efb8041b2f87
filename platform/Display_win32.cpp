#include "Display.h"

#include <windows.h>

std::optional<std::string> MissingDisplayReason(const TEnvironmentReader& env,
                                                const TFileExistsCheck& /*exists*/) {
    const std::string platform = env("QT_QPA_PLATFORM").value_or(std::string());
    if (!platform.empty() && platform.rfind("windows", 0) != 0)
        return std::nullopt; // offscreen and the like need no desktop
    // A service's window station is invisible: nothing drawn there reaches a user.
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station != nullptr &&
        GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
        (flags.dwFlags & WSF_VISIBLE) == 0)
        return std::string("no display found (this session has no interactive desktop)");
    return std::nullopt;
}
