// libFuzzer target for the readers: every format, and the inspection that
// guesses one (fuzz_readers.h). tools/fuzz-readers builds and runs it.
#include "fuzz_readers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quendal_fuzz::readEveryFormat(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
