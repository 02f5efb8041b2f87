// quendal: asks its questions on standard output, reads the answers from
// standard input, writes the report file. No arguments.
#include "program.h"

#include <csignal>
#include <unistd.h>

int main() {
    // A driver that goes away must end us through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return quendal::runProgram(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
