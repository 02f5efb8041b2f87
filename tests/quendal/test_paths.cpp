/*
 * Gives tests the program and data locations fixed at build time. The formats and data bank
 * folders sit beside the data folder. It also reads whole files as bytes and makes empty work
 * folders.
 */
#include "test_paths.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quendal_test {

std::string programPath() {
    return QUENDAL_PROGRAM;
}
std::string samplesDir() {
    return QUENDAL_SAMPLES_DIR;
}
std::string dataDir() {
    return QUENDAL_DATA_DIR;
}
std::string formatsDir() {
    return std::string(QUENDAL_DATA_DIR) + "/../formats";
}

std::string databankDir() {
    return std::string(QUENDAL_DATA_DIR) + "/../databank-hard";
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Any earlier contents are removed first, so two tests using the same name share and wipe one
// folder.
std::string freshDir(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(QUENDAL_TEST_TMP) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace quendal_test
