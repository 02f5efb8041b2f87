// libFuzzer target for the REGEDIT4 parser: whatever it reads of any input, the lines that
// parse, must be written so that a second read finds every line whole and the same document,
// since every save goes through exactly that.
#include "RegFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RegDocument document = ReadRegFile(text).document;
    const std::string written = SerializeRegFile(document);
    const auto reread = ParseRegFile(written);
    if (!reread || *reread != document || SerializeRegFile(*reread) != written) {
        std::abort();
    }
    return 0;
}
