// Drives the built program over pipes: either as the window does (a table of
// prompt texts, answered from settings) or from a plain list of answers.
// Test helpers; one thread uses them.
#pragma once

#include "test_paths.h"

#include <string>
#include <vector>

namespace quendal_test {

// The window's settings that the answers come from (its defaults).
struct WindowSettings {
    std::string job = "KIRVO";
    std::string title = "Title";
    std::string dated, undated, outfile;
    bool datedAnswerN = false, undatedAnswerN = false; // "Format is measurements" answered N
    int datedTypeItem = 0, undatedTypeItem = 0;        // items of the file-type lists
    bool listByCorrelation = true;
    std::string parts = "12345678";
    int spline = 32, segment = 50, lag = 25;
    bool autoregressive = true, logTransform = true, omitRings = true, firstDifference = false;
    bool includeAbsent = true, listMeasurements = false, pearson = true;
    char save = 'N'; // C, V or N
    std::string critical = "0.3281";
};

// The front end's prompt chain: answers for one chunk (none, one or two).
class WindowResponder {
public:
    explicit WindowResponder(WindowSettings s) : s_(std::move(s)) {}
    // Answers what the output since the last answer asks: a question that arrives in
    // two reads (as under wine, where the program's output is split where its C
    // library's buffer ends) is still answered once.
    std::vector<std::string> answer(const std::string& chunk);

private:
    std::vector<std::string> answerText(const std::string& upperText);

    WindowSettings s_;
    std::string unanswered_;
    int currentSeries_ = 0;
    int optionStep_ = 0;
};

struct SessionResult {
    int exitCode = -1;
    bool hung = false;                   // no output for the guard time
    std::string transcript;              // all output
    std::vector<std::string> chunks;     // one entry per read
    std::vector<std::string> unanswered; // question chunks nobody answered
};

SessionResult runWithWindow(const WindowSettings& settings, const std::string& workDir);

// Sends the next answer whenever a read ends with "=>"; closes the input when
// the answers run out.
SessionResult runWithAnswers(const std::vector<std::string>& answers, const std::string& workDir);

} // namespace quendal_test
