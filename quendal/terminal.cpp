/*
 * Collects text said to the user and sends it with the next question in one write, then reads the
 * answer line from a read-ahead buffer. say only appends to pending_; ask and flush drain it
 * through writeAll, which retries interrupted writes and throws OutputClosed when output fails.
 * readLine keeps bytes past the current line in inBuffer_, so later answers come from there before
 * any new read. ask sets afterAnswer_, which makes the next write start on a line of its own.
 * askUntil repeats ask until its check passes, and upper, trimmed and yesNo normalise answers.
 */
#include "terminal.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quendal {

Terminal::Terminal(int inFd, int outFd) : in_(inFd), out_(outFd) {}

void Terminal::say(const std::string& text) {
    pending_ += text;
}

void Terminal::flush() {
    if (pending_.empty())
        return;
    std::string bytes;
    bytes.swap(pending_);
    writeAll(bytes);
}

void Terminal::writeAll(const std::string& text) {
    // After an answer, "Done" goes out as "\nDone", while "\nDone" goes out unchanged; the flag is
    // cleared by any write.
    const std::string bytes = afterAnswer_ && !text.starts_with('\n') ? "\n" + text : text;
    afterAnswer_ = false;
    size_t done = 0;
    while (done < bytes.size()) {
        const auto n =
            ::write(out_, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
        // An interrupted write is retried; any other failure, or a write of zero bytes, throws, so
        // the loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw OutputClosed(std::string("cannot write to standard output: ") +
                               std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

bool Terminal::readLine(std::string& line) {
    // Copies from inStart_ up to end and moves both cursors to next; every trailing CR is
    // stripped, so "yes\r\r" gives "yes".
    const auto take = [&](size_t end, size_t next) {
        line.assign(inBuffer_, inStart_, end - inStart_);
        inStart_ = next;
        inScanned_ = next;
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
    };
    for (;;) {
        // Only the bytes that arrived since the last look are searched, so a
        // long line costs its length, not its length times its reads.
        const size_t nl = inBuffer_.find('\n', inScanned_);
        if (nl != std::string::npos) {
            take(nl, nl + 1);
            return true;
        }
        // The whole buffer holds no line break, so the next search starts at its end.
        inScanned_ = inBuffer_.size();
        if (inEnded_) {
            if (inStart_ == inBuffer_.size())
                return false;
            take(inBuffer_.size(), inBuffer_.size()); // last line without a line break
            return true;
        }
        // The lines already taken go before the buffer grows: each byte is moved
        // at most once.
        if (inStart_ > 0) {
            inBuffer_.erase(0, inStart_);
            inScanned_ -= inStart_;
            inStart_ = 0;
        }
        char buf[16384];
        // A read of zero bytes or a failure marks the input ended; no later call reads again.
        const auto n = ::read(in_, buf, static_cast<unsigned>(sizeof buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            inEnded_ = true;
        else
            inBuffer_.append(buf, static_cast<size_t>(n));
    }
}

std::string Terminal::ask(const std::string& question) {
    // With 990 bytes pending and a 20-byte question, 1010 exceeds the limit, so the pending text
    // is written first and the question alone after it.
    if (pending_.size() + question.size() > kMaxQuestionWrite)
        flush();
    std::string bytes;
    bytes.swap(pending_);
    bytes += question;
    writeAll(bytes);
    std::string line;
    if (!readLine(line))
        throw EndOfInput(trimmed(question.substr(question.rfind('\n') + 1)));
    afterAnswer_ = true;
    return line;
}

std::string Terminal::askUntil(const std::string& question, const Check& check, int maxTries) {
    // A complaint goes through say, so it is shown together with the next question; with maxTries
    // 5 the fifth refusal throws.
    for (int attempt = 1;; ++attempt) {
        const std::string answer = ask(question);
        const std::optional<std::string> complaint = check(answer);
        if (!complaint)
            return answer;
        say("  " + *complaint + "\n");
        if (attempt >= maxTries)
            throw TooManyTries("no acceptable answer after " + std::to_string(maxTries) +
                               " tries (" + *complaint + ")");
    }
}

// Only ASCII a to z change; other bytes stay as they are.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// " yes " gives true, an empty or blank answer gives emptyMeans, and "yep" gives nullopt.
std::optional<bool> yesNo(const std::string& answer, bool emptyMeans) {
    const std::string a = upper(trimmed(answer));
    if (a.empty())
        return emptyMeans;
    if (a == "Y" || a == "YES")
        return true;
    if (a == "N" || a == "NO")
        return false;
    return std::nullopt;
}

} // namespace quendal
