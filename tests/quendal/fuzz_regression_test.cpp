// Every input the readers' fuzzer once failed on, read again the way the
// fuzzer reads it; under the sanitizer build a fault shows as it did then.
#include "fuzz_readers.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

TEST(FuzzRegression, everyKeptInputReadsOrIsRefused) {
    namespace fs = std::filesystem;
    int inputs = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(QUENDAL_FUZZ_REGRESSION_DIR)) {
        if (!entry.is_regular_file() || entry.path().filename() == "README.md")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_NO_THROW(quendal_fuzz::readEveryFormat(text.str()));
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << "no inputs in " << QUENDAL_FUZZ_REGRESSION_DIR;
}
