// quendal: asks its questions on standard output, reads the answers from
// standard input, writes the report file. No arguments.
#include "program.h"

#include <csignal>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef SIGPIPE
    // A driver that goes away must end us through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
    // Bytes pass as they are; the answers' CR is dropped by the reader.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
#endif
    return quendal::runProgram(0, 1, 2);
}
