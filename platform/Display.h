// Whether the program can show a window at all: said before the widget toolkit
// starts, which on some systems aborts when it cannot reach a display.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Reads an environment variable: nothing when it is unset.
using TEnvironmentReader = std::function<std::optional<std::string>(const char*)>;
// Whether a file exists.
using TFileExistsCheck = std::function<bool(const std::string&)>;

// Why no window can be shown, or nothing when a display is there.
// On POSIX: the X11 or Wayland display that QT_QPA_PLATFORM, DISPLAY and
// WAYLAND_DISPLAY name, and for a local X server whether its socket exists.
// A platform plugin that needs no display (offscreen, vnc) needs nothing.
// On Windows: whether the process runs on the interactive desktop (a service's
// session has none); `exists` is not used.
std::optional<std::string> MissingDisplayReason(const TEnvironmentReader& env,
                                                const TFileExistsCheck& exists);

// The same for this process: its real environment and file system.
std::optional<std::string> MissingDisplayReason();
