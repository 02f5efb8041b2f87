// Where the tests find the program, the samples and the data files, and a
// fresh folder of their own. Test helpers; any thread.
#pragma once

#include <string>

namespace quendal_test {

std::string programPath();
std::string samplesDir();
std::string dataDir();
// Small files in each format the readers take (tests/data/formats).
std::string formatsDir();
// The data bank's hard files and what the standard reader reads of them.
std::string databankDir();
std::string readText(const std::string& path);
// A fresh empty folder under the tests' temporary folder.
std::string freshDir(const std::string& name);

} // namespace quendal_test
