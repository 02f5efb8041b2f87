// The answer channel on real pipes: lines of any length, split across any
// number of reads, come back whole and in order.
#include "terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
#ifdef _WIN32
        if (_pipe(fds, 1 << 16, _O_BINARY) != 0)
#else
        if (::pipe(fds) != 0)
#endif
            throw std::runtime_error("no pipe");
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const auto n = ::write(fd, data, static_cast<unsigned>(size));
        ASSERT_GT(n, 0);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// What the driver sends: one very long answer (a letter pattern) ended by CR LF,
// then a short one, then a last one that input's end cuts without a line break.
void sendAnswers(int fd, size_t longLength) {
    std::string block(1 << 16, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>('a' + i % 26);
    for (size_t sent = 0; sent < longLength;) {
        const size_t n = std::min(block.size(), longLength - sent);
        writeAll(fd, block.data(), n);
        sent += n;
    }
    const std::string rest = "\r\nshort\nlast";
    writeAll(fd, rest.data(), rest.size());
}

} // namespace

// Long enough that searching the whole line again after every read of it would
// take minutes; a hang here is that fault back.
TEST(Terminal, aVeryLongAnswerComesBackWholeAndTheNextOnesAfterIt) {
    constexpr size_t longLength = size_t{48} << 20;
    Pipe answers, questions;
    std::thread driver([&] {
        sendAnswers(answers.write, longLength);
        answers.closeWrite();
    });
    // The questions are small enough to sit in their pipe unread.
    quendal::Terminal term(answers.read, questions.write);
    const std::string first = term.ask("Q1? ");
    driver.join();
    ASSERT_EQ(first.size(), longLength);
    size_t wrongAt = std::string::npos;
    for (size_t i = 0; i < first.size() && wrongAt == std::string::npos; ++i)
        if (first[i] != static_cast<char>('a' + (i % (1 << 16)) % 26))
            wrongAt = i;
    EXPECT_EQ(wrongAt, std::string::npos);
    EXPECT_EQ(term.ask("Q2? "), "short");
    EXPECT_EQ(term.ask("Q3? "), "last");
    EXPECT_THROW(term.ask("Q4? "), quendal::EndOfInput);
}
