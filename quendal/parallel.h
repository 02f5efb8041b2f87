// Work spread over the machine's cores with plain threads (the library
// needs no more than the standard library, on every platform it builds for).
#pragma once

#include <cstddef>
#include <functional>

namespace quendal {

// Runs work(i) for i in [0, count) on the machine's cores (the calling thread
// is one of them); returns when all are done. Each i runs once, in no set
// order. The first exception thrown is rethrown here once all have stopped.
void parallelFor(size_t count, const std::function<void(size_t)>& work);

} // namespace quendal
