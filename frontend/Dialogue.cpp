#include "Dialogue.h"

#include <charconv>
#include <cmath>
#include <cstdint>

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

namespace {

bool Contains(const std::string& upperChunk, std::string_view prompt) {
    return upperChunk.find(UpperAscii(prompt)) != std::string::npos;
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

    if (Contains(upper, "Title of this run"))
        return answer(s.Title);
    if (Contains(upper, "Identify Job"))
        return answer(s.JobName);
    if (Contains(upper, "<CR> to continue =>"))
        answers.emplace_back(); // go on
    if (Contains(upper, "Crossdated Tree-Ring"))
        return answer(s.CrossdatedSeries);
    if (Contains(upper, "Undated Tree-Ring"))
        return answer(s.UndatedSeries);
    if (Contains(upper, "Format is measurements")) {
        if (ContainsName(upper, s.CrossdatedSeries)) {
            state.CurrentSeries = 1;
            return answer(s.FileTypeCD ? "N" : "Y");
        }
        if (ContainsName(upper, s.UndatedSeries)) {
            state.CurrentSeries = 2;
            return answer(s.FileTypeUD ? "N" : "Y");
        }
    }
    if (Contains(upper, "Enter code for FORMAT of file =>")) {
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
    if (Contains(upper, "Initial or number of option"))
        return answer(NextOptionAnswer(state));
    if (Contains(upper, "Overwrite existing file?"))
        return answer("Y");
    if (Contains(upper, " ... Name of NEW file to create =>"))
        return answer(s.Outfile);
    if (Contains(upper, "R) highest correlation or (D) adjustment"))
        return answer(s.ListUSHC ? "R" : "D");
    if (Contains(upper, "Parts of output to print  <All>"))
        return answer(OutputParts(s.OutSettings));
    if (Contains(upper, "Rigidity of SPLINE  <32>"))
        return answer(FormatRoundedInteger(s.Spline));
    if (Contains(upper, "Keep autoregressive modeling?  Y/<N> =>"))
        return answer(YesNo(s.AutoRegressive));
    if (Contains(upper, "<N>  No AR modeling =>"))
        return answer(s.AutoRegressive ? "A" : "N");
    if (Contains(upper, "Omit absent rings in correlations?  <Y>/N =>"))
        return answer(YesNo(s.OmitRings));
    if (Contains(upper, "Length in years of SEGMENTS to examine =>"))
        return answer(FormatRoundedInteger(s.SegmentLength));
    if (Contains(upper, "Change segment length?  <Y>/N =>"))
        return answer("N");
    if (Contains(upper, "(maximum is half of segment length) =>"))
        return answer(FormatRoundedInteger(s.LagLength));
    if (Contains(upper, "Format for Master Dating Series  <C>/V/N =>"))
        return answer(MasterFormat(s));
    if (Contains(upper, "Do LOG-TRANSFORM on series  Y/<N> =>"))
        return answer(YesNo(s.LogTransform));
    if (Contains(upper, "First difference transform of data  Y/<N> =>"))
        return answer(YesNo(s.FirstDifference));
    if (Contains(upper, "  absent rings included in correlations, OK?  <Y>/N =>"))
        return answer(YesNo(s.IncludeAbsent));
    if (Contains(upper, "List measurements?  Y/<N> =>"))
        return answer(YesNo(s.ListMeasurements));
    if (Contains(upper, "Type of correlation:  <P>/S =>"))
        return answer(s.Pearson ? "P" : "S");
    if (Contains(upper, "Desired critical level  (<CR> = 99%) =>"))
        return answer(FormatCriticalLevel(s.CritLevel));
    return answers;
}
