// Writes N bytes of report-like text lines (78 characters and CR LF) to standard
// output in large writes, as a busy console program does. Usage: line_source N
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: line_source BYTES\n");
        return 2;
    }
    const long long total = std::atoll(argv[1]);
    std::string block;
    for (int line = 0; block.size() < 64 * 1024; ++line) {
        std::string text = "  " + std::to_string(1700 + line % 300) + "  ";
        while (text.size() < 78)
            text += static_cast<char>('0' + (text.size() * 7 + line) % 10);
        block += text + "\r\n";
    }
    long long left = total;
    while (left > 0) {
        const std::size_t size = left < static_cast<long long>(block.size())
                                     ? static_cast<std::size_t>(left)
                                     : block.size();
        const char* data = block.data();
        std::size_t rest = size;
        while (rest > 0) {
            const ssize_t n = ::write(1, data, rest);
            if (n <= 0)
                return 1;
            data += n;
            rest -= static_cast<std::size_t>(n);
        }
        left -= static_cast<long long>(size);
    }
    return 0;
}
