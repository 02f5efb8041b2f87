/*
 * Runs the program under test over pipes and records everything it prints, for tests. drive starts
 * the child in the work folder and reads chunks until a read fails. It adds each chunk to the
 * transcript and chunk list and asks a callback whether the chunk was dealt with; a chunk the
 * callback refuses is recorded as unanswered and the child's input is closed. runWithWindow
 * answers through one WindowResponder, which keeps the text seen since its last answer, the series
 * being asked about and its place in the option menu, so it must see the chunks in the order they
 * were read. runWithAnswers hands out a fixed list, one answer per question.
 */
#include "session.h"

#include "child_process.h"

#include <cmath>
#include <functional>
#include <cstdlib>

namespace quendal_test {

namespace {

// Only ASCII a–z are raised, so other bytes pass through unchanged and matching ignores case for
// plain letters only.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Only the prompt is upper-cased here; the text searched must already be upper case, which answer
// ensures before calling answerText.
bool has(const std::string& upperChunk, const std::string& prompt) {
    return upperChunk.find(upper(prompt)) != std::string::npos;
}

std::string yn(bool b) {
    return b ? "Y" : "N";
}

} // namespace

// Text is kept until something is answered, so a prompt split as "Title of th" and "is run"
// matches on the second read; text that matches nothing keeps growing until some later prompt is
// answered.
std::vector<std::string> WindowResponder::answer(const std::string& chunk) {
    unanswered_ += upper(chunk);
    std::vector<std::string> out = answerText(unanswered_);
    if (!out.empty())
        unanswered_.clear();
    return out;
}

// Prompts are checked in a fixed order and most return at once. The "<CR> to continue" and
// format-code checks add an answer and fall through, so one text can get two answers: "<CR> to
// continue =>" followed by "Crossdated Tree-Ring" gives "" and then the dated file name.
std::vector<std::string> WindowResponder::answerText(const std::string& c) {
    // The format answer is one character picked by the list item, so item 0 sends "C" and item 1
    // sends "M".
    static const char* const kCodes = "CMLIATS12V-";
    std::vector<std::string> out;
    if (has(c, "Title of this run"))
        return {s_.title};
    if (has(c, "Identify Job"))
        return {s_.job};
    if (has(c, "<CR> to continue =>"))
        out.push_back("");
    if (has(c, "Crossdated Tree-Ring"))
        return out.push_back(s_.dated), out;
    if (has(c, "Undated Tree-Ring"))
        return out.push_back(s_.undated), out;
    // The file name tells which series the question is about; currentSeries_ keeps it (1 dated, 2
    // undated) for the format-code prompt that follows, and the answer is Y unless the settings
    // say N.
    if (has(c, "Format is measurements") && has(c, s_.dated)) {
        currentSeries_ = 1;
        return out.push_back(yn(!s_.datedAnswerN)), out;
    }
    if (has(c, "Format is measurements") && has(c, s_.undated)) {
        currentSeries_ = 2;
        return out.push_back(yn(!s_.undatedAnswerN)), out;
    }
    // Nothing is sent for the format code until a "Format is measurements" prompt has named a
    // series.
    if (has(c, "Enter code for FORMAT of file =>") && currentSeries_ != 0)
        out.push_back(
            std::string(1, kCodes[currentSeries_ == 1 ? s_.datedTypeItem : s_.undatedTypeItem]));
    // Each visit sends the next menu entry; after step 2 the step jumps to 4, skipping the empty
    // entry, and it stops at 11. Successive visits therefore send 1, 3, 2, 4, 5, 6, 7, 8, 9, F,
    // and then an empty line every time after that.
    if (has(c, "Initial or number of option")) {
        static const char* const kMenu[] = {"1", "3", "2", "",  "4", "5",
                                            "6", "7", "8", "9", "F", ""};
        out.push_back(kMenu[optionStep_]);
        optionStep_ = optionStep_ == 2 ? 4 : std::min(optionStep_ + 1, 11);
        return out;
    }
    if (has(c, "Overwrite existing file?"))
        return out.push_back("Y"), out;
    if (has(c, " ... Name of NEW file to create =>"))
        return out.push_back(s_.outfile), out;
    if (has(c, "R) highest correlation or (D) adjustment"))
        return out.push_back(s_.listByCorrelation ? "R" : "D"), out;
    if (has(c, "Parts of output to print  <All>"))
        return out.push_back(s_.parts), out;
    if (has(c, "Rigidity of SPLINE  <32>"))
        return out.push_back(std::to_string(s_.spline)), out;
    if (has(c, "Keep autoregressive modeling?  Y/<N> =>"))
        return out.push_back(yn(s_.autoregressive)), out;
    if (has(c, "<N>  No AR modeling =>"))
        return out.push_back(s_.autoregressive ? "A" : "N"), out;
    if (has(c, "Omit absent rings in correlations?  <Y>/N =>"))
        return out.push_back(yn(s_.omitRings)), out;
    if (has(c, "Length in years of SEGMENTS to examine =>"))
        return out.push_back(std::to_string(s_.segment)), out;
    if (has(c, "Change segment length?  <Y>/N =>"))
        return out.push_back("N"), out;
    if (has(c, "(maximum is half of segment length) =>"))
        return out.push_back(std::to_string(s_.lag)), out;
    if (has(c, "Format for Master Dating Series  <C>/V/N =>"))
        return out.push_back(std::string(1, s_.save)), out;
    if (has(c, "Do LOG-TRANSFORM on series  Y/<N> =>"))
        return out.push_back(yn(s_.logTransform)), out;
    if (has(c, "First difference transform of data  Y/<N> =>"))
        return out.push_back(yn(s_.firstDifference)), out;
    if (has(c, "  absent rings included in correlations, OK?  <Y>/N =>"))
        return out.push_back(yn(s_.includeAbsent)), out;
    if (has(c, "List measurements?  Y/<N> =>"))
        return out.push_back(yn(s_.listMeasurements)), out;
    if (has(c, "Type of correlation:  <P>/S =>"))
        return out.push_back(s_.pearson ? "P" : "S"), out;
    if (has(c, "Desired critical level  (<CR> = 99%) =>"))
        return out.push_back(s_.critical), out;
    // An empty result means no prompt matched, so answer keeps the text for the next read.
    return out;
}

namespace {

// If the child never started, the default result comes back: exit code -1, not hung, no chunks.
SessionResult drive(const std::string& workDir,
                    const std::function<bool(const std::string&, ChildProcess&)>& onChunk) {
    SessionResult r;
    ChildProcess child(programPath(), workDir);
    if (!child.started())
        return r;
    std::string chunk;
    while (child.readChunk(chunk)) {
        r.chunks.push_back(chunk);
        r.transcript += chunk;
        // Closing the input after an unanswered question makes the child see end of input instead
        // of waiting on the pipe.
        if (!onChunk(chunk, child)) {
            r.unanswered.push_back(chunk);
            child.closeInput();
        }
    }
    r.hung = child.timedOut();
    // A hung child is not waited for, so its exit code stays -1.
    r.exitCode = r.hung ? -1 : child.wait();
    return r;
}

// A chunk is a question only if its last two characters are "=>"; anything after them, even a
// space, makes it not one.
bool isQuestion(const std::string& chunk) {
    return chunk.size() >= 2 && chunk.compare(chunk.size() - 2, 2, "=>") == 0;
}

} // namespace

SessionResult runWithWindow(const WindowSettings& settings, const std::string& workDir) {
    WindowResponder responder(settings);
    // A question is answered as soon as its words are in, as the window does; its "=>"
    // may come in the next read, which is then no unanswered question.
    bool answeredBeforeItsEnd = false;
    return drive(workDir, [&](const std::string& chunk, ChildProcess& child) {
        const std::vector<std::string> answers = responder.answer(chunk);
        for (const std::string& a : answers)
            child.send(a + "\r\n");
        if (!isQuestion(chunk)) {
            answeredBeforeItsEnd = answeredBeforeItsEnd || !answers.empty();
            return true;
        }
        // The flag is reset at each "=>", so an answer sent before one question cannot count for
        // the next.
        const bool answered = !answers.empty() || answeredBeforeItsEnd;
        answeredBeforeItsEnd = false;
        return answered;
    });
}

// Only question chunks use up an answer, and each is sent with "\n" rather than the window's
// "\r\n". Once the list is used up, the input is closed at every later question. The callback
// still returns true, so nothing lands in unanswered.
SessionResult runWithAnswers(const std::vector<std::string>& answers, const std::string& workDir) {
    size_t next = 0;
    return drive(workDir, [&](const std::string& chunk, ChildProcess& child) {
        if (!isQuestion(chunk))
            return true;
        if (next == answers.size()) {
            child.closeInput();
            return true;
        }
        child.send(answers[next++] + "\n");
        return true;
    });
}

} // namespace quendal_test
