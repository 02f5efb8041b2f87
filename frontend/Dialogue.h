// Recognising Quendal's questions in its output and choosing the answers. Plain functions over a
// snapshot of the window's settings, so the whole table can be exercised without a window. UI
// thread only (no locks needed: the window calls it from its output handler).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Quendal's format code for each item of the two file-type lists.
inline constexpr std::string_view FormatCodes = "CMLIATS12V-";

// The settings an answer may come from: the controls' values at the moment the
// chunk is answered.
struct TDialogueSettings {
    std::string Title;
    std::string JobName;
    std::string CrossdatedSeries;
    std::string UndatedSeries;
    std::string Outfile;
    bool FileTypeCD = false; // answer "N" to the crossdated file's format confirmation
    bool FileTypeUD = false;
    int CDFileType = 0; // selected list item, -1 for none
    int UDFileType = 0;
    bool AutoRegressive = false;
    bool OmitRings = false;
    bool LogTransform = false;
    bool FirstDifference = false;
    bool IncludeAbsent = false;
    bool ListMeasurements = false;
    bool ListUSHC = true;
    bool SaveC = false;
    bool SaveTwo = false;
    bool SaveNo = false;
    bool Pearson = true;
    std::array<bool, 8> OutSettings{}; // ticks of the eight output parts
    double Spline = 32;
    double SegmentLength = 50;
    double LagLength = 25;
    double CritLevel = 0;
};

// What the dialogue remembers within one run; the start of a run resets it.
struct TDialogueState {
    int CurrentSeries = 0; // 0 none yet, 1 crossdated, 2 undated
    int OptionStep = 0;    // 0, 1, 2, 4, 5, ... 11; never 3
};

// Upper-cases the ASCII letters a-z only; every other byte stays.
std::string UpperAscii(std::string_view text);

// Runs the prompt chain on one chunk of output and returns the answers to send,
// in order (an empty string is an empty line). Usually one answer at most; the
// "continue" and format-code prompts let the chain go on, so a chunk can give
// two. A question the chain does not know gets none.
std::vector<std::string> AnswerPrompts(std::string_view chunk, const TDialogueSettings& settings,
                                       TDialogueState& state);

// The child's output since its last answered question, answered as a whole. A
// question may come in pieces (a read ends where it ends) or be longer than one
// read (the confirmation names a file, and a folder may be long), so a question
// is looked for in all the text received since the last answer, not in one chunk.
// The answers, their order and the two-answer cases are those AnswerPrompts gives
// for that text. UI thread only.
class TPromptAssembler {
public:
    // Unanswered output kept: the longest question names a path of a few KB at
    // most (PATH_MAX is 4096 bytes) and ends in the words it is known by, so
    // 16 KB holds any question whole, while output that answers nothing (a long
    // listing, a shell's output) is not kept without bound. Between KeptBytes and
    // twice that are kept at any time.
    static constexpr std::size_t KeptBytes = 16 * 1024;

    // Adds a chunk of output and returns the answers to send, in order (an empty
    // string is an empty line). Once there is an answer, the text so far is
    // dropped: the next question starts afresh.
    std::vector<std::string> Add(std::string_view chunk, const TDialogueSettings& settings,
                                 TDialogueState& state);
    // Drops the text so far: a run starts, or the user answered by hand.
    void Clear();
    // There is output no answer was found for.
    bool Waiting() const { return !Pending_.empty(); }
    std::size_t PendingBytes() const { return Pending_.size(); }

private:
    std::string Pending_;
};

// The answer to the option menu for the current step; advances the step.
std::string NextOptionAnswer(TDialogueState& state);

// A field's value rounded to a whole number, halves to the even neighbour, in
// decimal with a leading "-" for negative values.
std::string FormatRoundedInteger(double value);

// The critical level as Quendal reads it: shortest form, at most 15 significant
// digits, no trailing zeros, always "." as the decimal separator.
std::string FormatCriticalLevel(double value);
