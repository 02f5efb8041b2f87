#include "Dialogue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

namespace {

// The words the chain below recognises each question by, in the chain's order.
enum class Q {
    Title,
    Job,
    Continue,
    Crossdated,
    Undated,
    Confirmation,
    FormatCode,
    OptionMenu,
    Overwrite,
    ReportFile,
    UndatedListing,
    OutputParts,
    Spline,
    KeepAR,
    ARChoice,
    OmitAbsent,
    SegmentLength,
    ChangeSegment,
    Lag,
    MasterFormat,
    LogTransform,
    FirstDifference,
    IncludeAbsent,
    ListMeasurements,
    CorrelationType,
    CriticalLevel,
};

constexpr std::string_view Questions[] = {
    "Title of this run",                                      // Title
    "Identify Job",                                           // Job
    "<CR> to continue =>",                                    // Continue
    "Crossdated Tree-Ring",                                   // Crossdated
    "Undated Tree-Ring",                                      // Undated
    "Format is measurements",                                 // Confirmation
    "Enter code for FORMAT of file =>",                       // FormatCode
    "Initial or number of option",                            // OptionMenu
    "Overwrite existing file?",                               // Overwrite
    " ... Name of NEW file to create =>",                     // ReportFile
    "R) highest correlation or (D) adjustment",               // UndatedListing
    "Parts of output to print  <All>",                        // OutputParts
    "Rigidity of SPLINE  <32>",                               // Spline
    "Keep autoregressive modeling?  Y/<N> =>",                // KeepAR
    "<N>  No AR modeling =>",                                 // ARChoice
    "Omit absent rings in correlations?  <Y>/N =>",           // OmitAbsent
    "Length in years of SEGMENTS to examine =>",              // SegmentLength
    "Change segment length?  <Y>/N =>",                       // ChangeSegment
    "(maximum is half of segment length) =>",                 // Lag
    "Format for Master Dating Series  <C>/V/N =>",            // MasterFormat
    "Do LOG-TRANSFORM on series  Y/<N> =>",                   // LogTransform
    "First difference transform of data  Y/<N> =>",           // FirstDifference
    "  absent rings included in correlations, OK?  <Y>/N =>", // IncludeAbsent
    "List measurements?  Y/<N> =>",                           // ListMeasurements
    "Type of correlation:  <P>/S =>",                         // CorrelationType
    "Desired critical level  (<CR> = 99%) =>",                // CriticalLevel
};

constexpr std::size_t QuestionCount = std::size(Questions);
static_assert(QuestionCount == static_cast<std::size_t>(Q::CriticalLevel) + 1,
              "one set of words for each question");

// The same words upper-cased once.
const std::array<std::string, QuestionCount>& UpperQuestions() {
    static const std::array<std::string, QuestionCount> upper = [] {
        std::array<std::string, QuestionCount> u;
        for (std::size_t i = 0; i < QuestionCount; ++i)
            u[i] = UpperAscii(Questions[i]);
        return u;
    }();
    return upper;
}

constexpr std::size_t LongestQuestion = [] {
    std::size_t longest = 0;
    for (const std::string_view q : Questions)
        longest = std::max(longest, q.size());
    return longest;
}();

bool Contains(std::string_view upperChunk, Q question) {
    return upperChunk.find(UpperQuestions()[static_cast<std::size_t>(question)]) !=
           std::string_view::npos;
}

// True when the upper-cased text holds the words of any question.
bool HoldsAnyQuestion(std::string_view upperText) {
    for (const std::string& q : UpperQuestions())
        if (upperText.find(q) != std::string_view::npos)
            return true;
    return false;
}

// A file name "occurs" in the chunk only when there is a name: an empty field
// must not claim every format confirmation.
bool ContainsName(const std::string& upperChunk, const std::string& name) {
    return !name.empty() && upperChunk.find(UpperAscii(name)) != std::string::npos;
}

std::string YesNo(bool yes) {
    return yes ? "Y" : "N";
}

std::string FormatCodeFor(int item) {
    if (item < 0 || item >= static_cast<int>(FormatCodes.size()))
        return {};
    return std::string(1, FormatCodes[static_cast<std::size_t>(item)]);
}

std::string OutputParts(const std::array<bool, 8>& ticks) {
    std::string parts;
    for (std::size_t i = 0; i < ticks.size(); ++i)
        if (ticks[i])
            parts += static_cast<char>('1' + i);
    return parts;
}

std::string MasterFormat(const TDialogueSettings& s) {
    if (s.SaveC)
        return "C";
    if (s.SaveTwo)
        return "V";
    if (s.SaveNo)
        return "N";
    return {};
}

} // namespace

std::string NextOptionAnswer(TDialogueState& state) {
    struct Step {
        int step;
        const char* answer;
        int next;
    };
    static constexpr Step steps[] = {{0, "1", 1},  {1, "3", 2},   {2, "2", 4}, {4, "4", 5},
                                     {5, "5", 6},  {6, "6", 7},   {7, "7", 8}, {8, "8", 9},
                                     {9, "9", 10}, {10, "F", 11}, {11, "", 11}};
    for (const Step& s : steps)
        if (s.step == state.OptionStep) {
            state.OptionStep = s.next;
            return s.answer;
        }
    // Not a value the dialogue ever sets; treat it as a finished menu.
    state.OptionStep = 11;
    return {};
}

std::string FormatRoundedInteger(double value) {
    if (!std::isfinite(value))
        return "0";
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0))
        whole += 1;
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(whole));
    return std::string(text, result.ptr);
}

std::string FormatCriticalLevel(double value) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    std::string formatted(text, result.ptr);
    // to_chars never uses the locale's separator; keep the rule that a "," becomes "."
    // anyway, in case the formatting ever goes through the locale.
    if (const auto comma = formatted.find(','); comma != std::string::npos)
        formatted[comma] = '.';
    return formatted;
}

std::vector<std::string> AnswerPrompts(std::string_view chunk, const TDialogueSettings& s,
                                       TDialogueState& state) {
    const std::string upper = UpperAscii(chunk);
    std::vector<std::string> answers;
    // Answers and ends the chain.
    auto answer = [&answers](std::string text) {
        answers.push_back(std::move(text));
        return std::move(answers);
    };

    if (Contains(upper, Q::Title))
        return answer(s.Title);
    if (Contains(upper, Q::Job))
        return answer(s.JobName);
    if (Contains(upper, Q::Continue))
        answers.emplace_back(); // go on
    if (Contains(upper, Q::Crossdated))
        return answer(s.CrossdatedSeries);
    if (Contains(upper, Q::Undated))
        return answer(s.UndatedSeries);
    if (Contains(upper, Q::Confirmation)) {
        if (ContainsName(upper, s.CrossdatedSeries)) {
            state.CurrentSeries = 1;
            return answer(s.FileTypeCD ? "N" : "Y");
        }
        if (ContainsName(upper, s.UndatedSeries)) {
            state.CurrentSeries = 2;
            return answer(s.FileTypeUD ? "N" : "Y");
        }
    }
    if (Contains(upper, Q::FormatCode)) {
        // With no list item selected there is no code: the question is left for
        // the user to answer in the input line.
        std::string code;
        if (state.CurrentSeries == 1)
            code = FormatCodeFor(s.CDFileType);
        else if (state.CurrentSeries == 2)
            code = FormatCodeFor(s.UDFileType);
        if (!code.empty())
            answers.push_back(code);
        // go on
    }
    if (Contains(upper, Q::OptionMenu))
        return answer(NextOptionAnswer(state));
    if (Contains(upper, Q::Overwrite))
        return answer("Y");
    if (Contains(upper, Q::ReportFile))
        return answer(s.Outfile);
    if (Contains(upper, Q::UndatedListing))
        return answer(s.ListUSHC ? "R" : "D");
    if (Contains(upper, Q::OutputParts))
        return answer(OutputParts(s.OutSettings));
    if (Contains(upper, Q::Spline))
        return answer(FormatRoundedInteger(s.Spline));
    if (Contains(upper, Q::KeepAR))
        return answer(YesNo(s.AutoRegressive));
    if (Contains(upper, Q::ARChoice))
        return answer(s.AutoRegressive ? "A" : "N");
    if (Contains(upper, Q::OmitAbsent))
        return answer(YesNo(s.OmitRings));
    if (Contains(upper, Q::SegmentLength))
        return answer(FormatRoundedInteger(s.SegmentLength));
    if (Contains(upper, Q::ChangeSegment))
        return answer("N");
    if (Contains(upper, Q::Lag))
        return answer(FormatRoundedInteger(s.LagLength));
    if (Contains(upper, Q::MasterFormat))
        return answer(MasterFormat(s));
    if (Contains(upper, Q::LogTransform))
        return answer(YesNo(s.LogTransform));
    if (Contains(upper, Q::FirstDifference))
        return answer(YesNo(s.FirstDifference));
    if (Contains(upper, Q::IncludeAbsent))
        return answer(YesNo(s.IncludeAbsent));
    if (Contains(upper, Q::ListMeasurements))
        return answer(YesNo(s.ListMeasurements));
    if (Contains(upper, Q::CorrelationType))
        return answer(s.Pearson ? "P" : "S");
    if (Contains(upper, Q::CriticalLevel))
        return answer(FormatCriticalLevel(s.CritLevel));
    return answers;
}

std::vector<std::string> TPromptAssembler::Add(std::string_view chunk,
                                               const TDialogueSettings& settings,
                                               TDialogueState& state) {
    const std::size_t before = Pending_.size();
    Pending_.append(chunk);
    // Only a question whose words end in this chunk can be new: text that was
    // here before already went through the chain and gave no answer. Looking at
    // the chunk and the few bytes ahead of it keeps the cost per chunk what it
    // was when each chunk was read on its own.
    const std::size_t from = before > LongestQuestion ? before - (LongestQuestion - 1) : 0;
    std::vector<std::string> answers;
    if (HoldsAnyQuestion(UpperAscii(std::string_view(Pending_).substr(from))))
        answers = AnswerPrompts(Pending_, settings, state);
    if (!answers.empty())
        Pending_.clear();
    else if (Pending_.size() > 2 * KeptBytes)
        // Trimmed in steps, not on every chunk, so that a long output that
        // answers nothing is not moved about a chunk at a time.
        Pending_.erase(0, Pending_.size() - KeptBytes);
    return answers;
}

void TPromptAssembler::Clear() {
    Pending_.clear();
    Pending_.shrink_to_fit();
}
