// The question-and-answer channel: questions go out in single writes, answers
// come back one line each. One thread owns a Terminal; it is not shared.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace quendal {

// Standard input ended while a question waited for its answer.
class EndOfInput final : public std::runtime_error {
public:
    explicit EndOfInput(const std::string& question)
        : std::runtime_error("input ended while waiting for an answer to: " + question) {}
};

// The same question was refused too often: a driver that keeps sending the
// same wrong answer must not keep us asking for ever.
class TooManyTries final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Output could not be written (the reader went away).
class OutputClosed final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Terminal final {
public:
    // Does not take ownership of the descriptors.
    Terminal(int inFd, int outFd);

    // Text that goes out together with the next question (or flush()).
    void say(const std::string& text);
    void flush();

    // Writes everything said so far and the question in one write, without a
    // line break after it, then reads one line (LF or CR LF; the CR is dropped).
    std::string ask(const std::string& question);

    // Asks until `check` returns no complaint; each complaint is shown and the
    // question asked again, at most `maxTries` times in all.
    using Check = std::function<std::optional<std::string>(const std::string& answer)>;
    std::string askUntil(const std::string& question, const Check& check, int maxTries = 5);

    // Most questions a driver answers with a single line; a longer preamble
    // than this is written ahead of the question so that the question itself
    // still reaches a reader with a 1 KiB buffer in one piece.
    static constexpr size_t kMaxQuestionWrite = 1000;

private:
    void writeAll(const std::string& bytes);
    bool readLine(std::string& line);

    int in_;
    int out_;
    std::string pending_;
    // A driver echoes the answer without a line break; what follows an answer
    // starts on a line of its own.
    bool afterAnswer_ = false;
    // Read ahead of the answers: inBuffer_ from inStart_ on is not taken yet,
    // and from inStart_ to inScanned_ holds no line break.
    std::string inBuffer_;
    size_t inStart_ = 0;
    size_t inScanned_ = 0;
    bool inEnded_ = false;
};

// Answer helpers shared by the questions.
std::string upper(std::string s);
std::string trimmed(const std::string& s);
// Y/N answer with a default for the empty line; nullopt for anything else.
std::optional<bool> yesNo(const std::string& answer, bool emptyMeans);

} // namespace quendal
