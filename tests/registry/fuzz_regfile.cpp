// libFuzzer target for the REGEDIT4 parser: whatever it accepts must survive a write and a
// second read unchanged, since every save goes through exactly that.
#include "RegFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = ParseRegFile(text);
    if (!document) {
        return 0;
    }
    const std::string written = SerializeRegFile(*document);
    const auto reread = ParseRegFile(written);
    if (!reread || *reread != *document || SerializeRegFile(*reread) != written) {
        std::abort();
    }
    return 0;
}
