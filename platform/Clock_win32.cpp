/*
 * Reads the Windows millisecond tick count, which wraps after about 49.7 days.
 */
#include "Clock.h"

#include <windows.h>

std::uint32_t TickCount() {
    return GetTickCount();
}
