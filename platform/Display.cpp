/*
 * Runs the display check against this process's real environment and file system by handing it two
 * small readers.
 */
#include "Display.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::optional<std::string> MissingDisplayReason() {
    return MissingDisplayReason(
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr)
                return std::nullopt;
            return std::string(value);
        },
        [](const std::string& path) {
            std::error_code error;
            // This overload reports a path it cannot inspect as absent instead of throwing.
            return std::filesystem::exists(path, error);
        });
}
