// Asks every question the window answers, in its table's order, ROUNDS times
// (environment variable, default 100), one write per question, and reads one
// line after each. Exits 0 when every answer came, 1 when its input ended early.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Writes a newline and then the question, with no newline after it. It loops because write may
// take fewer bytes than asked, and a write that fails or writes nothing exits with status 2.
void Ask(const std::string& question) {
    std::string text = "\n" + question;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(1, p, left);
        if (n <= 0)
            std::exit(2);
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Reads one byte at a time so that nothing past the newline is consumed. Carriage returns are
// dropped, so "Y\r\n" gives "Y". End of input or a read error exits with status 1.
std::string ReadAnswer() {
    std::string line;
    for (;;) {
        char c;
        const ssize_t n = read(0, &c, 1);
        if (n <= 0)
            std::exit(1);
        if (c == '\n')
            break;
        if (c != '\r')
            line += c;
    }
    return line;
}

std::string AskAndRead(const std::string& question) {
    Ask(question);
    return ReadAnswer();
}

} // namespace

int main() {
    const char* env = std::getenv("ROUNDS");
    // Without ROUNDS the child runs 100 rounds. atoi gives 0 for a value that is not a number, and
    // then no questions are asked.
    const int rounds = env ? std::atoi(env) : 100;
    for (int r = 0; r < rounds; ++r) {
        AskAndRead("<CR> to continue =>");
        AskAndRead("Title of this run =>");
        AskAndRead("Identify Job =>");
        // The two file names answered here are repeated inside the format questions that follow.
        const std::string dated = AskAndRead("Name of Crossdated Tree-Ring series file =>");
        const std::string undated = AskAndRead("Name of Undated Tree-Ring series file =>");
        // The embedded newline puts the file name on its own line above the question.
        AskAndRead(dated + "\n  Format is measurements  .01 precision  OK?  <Y>/N =>");
        AskAndRead("Enter code for FORMAT of file =>");
        AskAndRead(undated + "\n  Format is measurements  .01 precision  OK?  <Y>/N =>");
        AskAndRead("Initial or number of option =>");
        AskAndRead("Overwrite existing file?  Y/<N> =>");
        AskAndRead("Report  ... Name of NEW file to create =>");
        AskAndRead("List by (R) highest correlation or (D) adjustment =>");
        AskAndRead("Parts of output to print  <All> =>");
        AskAndRead("Rigidity of SPLINE  <32> =>");
        AskAndRead("Keep autoregressive modeling?  Y/<N> =>");
        AskAndRead("(A) AR  <N>  No AR modeling =>");
        AskAndRead("Omit absent rings in correlations?  <Y>/N =>");
        AskAndRead("Length in years of SEGMENTS to examine =>");
        AskAndRead("Change segment length?  <Y>/N =>");
        AskAndRead("Lag  (maximum is half of segment length) =>");
        AskAndRead("Format for Master Dating Series  <C>/V/N =>");
        AskAndRead("Do LOG-TRANSFORM on series  Y/<N> =>");
        AskAndRead("First difference transform of data  Y/<N> =>");
        AskAndRead("  absent rings included in correlations, OK?  <Y>/N =>");
        AskAndRead("List measurements?  Y/<N> =>");
        AskAndRead("Type of correlation:  <P>/S =>");
        AskAndRead("Desired critical level  (<CR> = 99%) =>");
    }
    // This is reached only after every answer has arrived.
    std::printf("\nAll questions answered.\n");
    return 0;
}
