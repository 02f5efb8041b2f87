/*
 * Checks TBuffer and TimedOut. Read takes bytes from the front up to a maximum and keeps the rest
 * for the next Read. Write stops at a zero byte, and OnData reports each appended text and may
 * read or clear the same buffer. A writer thread and a reading thread must keep the byte order.
 * TimedOut is checked at the boundary and where the 32-bit counter wraps.
 */
#include "Buffer.h"
#include "Threads.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {
std::string ReadAll(TBuffer& buffer, std::uint32_t maxCount) {
    std::string dest(maxCount, '\0');
    // count starts at 99, so a Read that never sets it yields a string of the wrong length instead
    // of passing by chance.
    std::uint32_t count = 99;
    buffer.Read(dest.data(), maxCount, count);
    dest.resize(count);
    return dest;
}
} // namespace

struct TReadCase {
    const char* name;
    std::vector<std::string> writes;
    std::uint32_t maxCount;
    std::string expected;
    std::string rest;
};
// Test names in listings show the row name, not the bytes.
void PrintTo(const TReadCase& row, std::ostream* os) {
    *os << row.name;
}

class BufferRead : public testing::TestWithParam<TReadCase> {};

TEST_P(BufferRead, TakesFromTheFrontAndKeepsTheRest) {
    TBuffer buffer;
    for (const auto& text : GetParam().writes)
        buffer.Write(text.c_str());
    EXPECT_EQ(ReadAll(buffer, GetParam().maxCount), GetParam().expected);
    // A second read of up to 100 bytes takes whatever the first left.
    EXPECT_EQ(ReadAll(buffer, 100), GetParam().rest);
}

// In spans_two_writes, "ab" and "cd" with a maximum of 3 give "abc" and leave "d"; the writes go
// through c_str(), so bytes after a zero byte never reach Write.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferRead,
    testing::Values(TReadCase{"empty_gives_nothing", {}, 10, "", ""},
                    TReadCase{"max_zero_takes_nothing", {"abc"}, 0, "", "abc"},
                    TReadCase{"max_beyond_text_takes_all", {"abc"}, 10, "abc", ""},
                    TReadCase{"spans_two_writes", {"ab", "cd"}, 3, "abc", "d"},
                    TReadCase{"zero_byte_ends_the_text", {std::string("ab\0cd", 5)}, 10, "ab", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Buffer, OnDataGetsWhatWasAppendedAndNothingOnClear) {
    TBuffer buffer;
    std::vector<std::string> seen;
    buffer.OnData = [&](const std::string& text) { seen.push_back(text); };
    // Expects OnData to get "ab" for the five bytes, an empty text for the empty write and nothing
    // for Clear.
    buffer.Write(std::string_view("ab\0cd", 5));
    buffer.Write("");
    buffer.Clear();
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", ""}));
    EXPECT_EQ(ReadAll(buffer, 10), "");
}

TEST(Buffer, OnDataMayUseTheSameBuffer) {
    TBuffer buffer;
    std::string taken;
    buffer.OnData = [&](const std::string&) {
        // The handler reads one byte and clears during the write, so the test expects "x" and an
        // empty buffer afterwards.
        taken += ReadAll(buffer, 1);
        buffer.Clear();
    };
    buffer.Write("xyz");
    EXPECT_EQ(taken, "x");
    EXPECT_EQ(ReadAll(buffer, 10), "");
}

TEST(Buffer, ConcurrentWriterAndReaderKeepOrder) {
    TBuffer buffer;
    std::string expected;
    // 20000 bytes are written one at a time and read in pieces of up to 7; an equal result means
    // no byte was lost, doubled or reordered.
    for (int i = 0; i < 20000; ++i)
        expected += static_cast<char>('a' + i % 26);
    std::thread writer([&] {
        for (char c : expected)
            buffer.Write(std::string_view(&c, 1));
    });
    std::string got;
    while (got.size() < expected.size())
        got += ReadAll(buffer, 7);
    writer.join();
    EXPECT_EQ(got, expected);
}

struct TTimeOutCase {
    const char* name;
    std::uint32_t last, now, timeOut;
    bool timedOut;
};
// Test names in listings show the row name, not the bytes.
void PrintTo(const TTimeOutCase& row, std::ostream* os) {
    *os << row.name;
}

class WatchTimedOut : public testing::TestWithParam<TTimeOutCase> {};

TEST_P(WatchTimedOut, ComparesSilenceWithTheTimeOut) {
    const auto& c = GetParam();
    EXPECT_EQ(TimedOut(c.last, c.now, c.timeOut), c.timedOut);
}

// The rows agree with measuring silence as now minus last: 0x10 is 16 and waits, while 0xFFFFFF00
// to 0x300 is 1024 and times out.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchTimedOut,
    testing::Values(TTimeOutCase{"silent_exactly_timeout_waits", 1000, 2000, 1000, false},
                    TTimeOutCase{"silent_longer_times_out", 1000, 2001, 1000, true},
                    // Near the counter's wrap the sum last + timeOut wraps too;
                    // that must not fire early.
                    TTimeOutCase{"sum_wraps_not_early", 0xFFFFFF00u, 0xFFFFFF10u, 1000, false},
                    TTimeOutCase{"counter_wraps_still_counts", 0xFFFFFF00u, 0x00000300u, 1000,
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });
