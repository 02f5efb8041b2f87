/*
 * Decides on POSIX whether a window can reach a display. QT_QPA_PLATFORM picks the X11 or Wayland
 * check. Without it, a set WAYLAND_DISPLAY is enough, and otherwise DISPLAY decides. A local X11
 * display is confirmed by looking for its server's socket file.
 */
#include "Display.h"

namespace {

// ":0", ":0.1", "unix:0" name the local server's socket; others are remote and
// cannot be checked without connecting.
std::optional<std::string> LocalX11Socket(const std::string& display) {
    std::string rest;
    if (display.rfind(':', 0) == 0)
        rest = display.substr(1);
    else if (display.rfind("unix:", 0) == 0)
        rest = display.substr(5);
    else
        return std::nullopt;
    // Drops any screen number, so ":0.1" gives "0" and the socket path "/tmp/.X11-unix/X0".
    const std::string number = rest.substr(0, rest.find('.'));
    // "unix:" alone or ":abc" names no socket, so it goes unchecked like a remote display.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return "/tmp/.X11-unix/X" + number;
}

} // namespace

std::optional<std::string> MissingDisplayReason(const TEnvironmentReader& env,
                                                const TFileExistsCheck& exists) {
    // An unset variable reads as empty, so unset and empty are treated alike.
    const auto value = [&env](const char* name) { return env(name).value_or(std::string()); };
    const std::string platform = value("QT_QPA_PLATFORM");
    const std::string x11 = value("DISPLAY");
    const std::string wayland = value("WAYLAND_DISPLAY");
    const auto startsWith = [&platform](const char* prefix) {
        return platform.rfind(prefix, 0) == 0;
    };
    const auto x11Reason = [&]() -> std::optional<std::string> {
        if (x11.empty())
            return std::string("no display found (DISPLAY is not set)");
        const auto socket = LocalX11Socket(x11);
        // A remote display has no local socket and passes without a check.
        if (socket && !exists(*socket))
            return "no display found (no X server is listening on DISPLAY " + x11 + ")";
        return std::nullopt;
    };
    if (startsWith("xcb"))
        return x11Reason();
    if (startsWith("wayland")) {
        if (wayland.empty())
            return std::string("no display found (WAYLAND_DISPLAY is not set)");
        return std::nullopt;
    }
    if (!platform.empty())
        return std::nullopt; // offscreen, vnc and the like need no display
    // With no platform named, a set WAYLAND_DISPLAY is taken as is.
    if (!wayland.empty())
        return std::nullopt;
    return x11Reason();
}
