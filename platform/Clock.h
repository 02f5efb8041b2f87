// The millisecond tick counter that the inactivity watch measures with.
#pragma once

#include <cstdint>

// Milliseconds on a monotonic clock, kept as an unsigned 32-bit value that wraps
// after about 49.7 days: compare ticks by their difference, never by their order.
// Any thread.
std::uint32_t TickCount();
