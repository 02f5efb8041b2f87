/*
 * Names the files written beside a report and decides whether an existing file there may be
 * replaced. reportStem is the base of both names, and mustKeep refuses a path that is an input, is
 * not a plain file, or whose first 4096 bytes do not read as an earlier output of that kind.
 */
#include "outputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quendal {

namespace {

bool endsWithJson(const std::string& s) {
    if (s.size() < 5)
        return false;
    // Lowered so any case matches, e.g. "Report.JSON"; a name of exactly five characters such as
    // ".json" counts too.
    std::string tail = s.substr(s.size() - 5);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".json";
}

// The first bytes of a file; empty when it cannot be read.
std::string head(const std::string& path, size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string text(bytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(bytes));
    // Cut to what was read: a short or unreadable file yields fewer bytes or none, not trailing
    // zeros.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

// The saved master's id is the job's with "MDS", or MASTER (analysis.cpp).
bool isMasterId(const std::string& id) {
    // Example: "ABCMDS" and "MDS" pass; a nine-character id ending in MDS does not.
    return id == "MASTER" || (id.size() >= 3 && id.size() <= 8 && id.ends_with("MDS"));
}

bool isEarlierOutput(const std::string& path, SideFile kind) {
    const std::string text = head(path, 4096);
    if (kind == SideFile::Results)
        return text.starts_with("{") && text.find("\"program\": \"quendal\"") != std::string::npos;
    // As matchJson() writes it: an object whose list of references comes first, or after
    // the keys that describe the library as a whole.
    if (kind == SideFile::MatchResults)
        return text.starts_with("{\n  \"") && text.find("\n  \"library\": [") != std::string::npos;
    // Compact: "<N>=N <first>=I <id> ...~"; two columns: "<id>  <first> to <last>: ...".
    const std::string line = firstLine(text);
    // Compact form: "=N " before "=I " and a final "~"; the id is the word after "=I ", extra
    // spaces skipped, or the rest of the line when no space follows.
    const size_t n = line.find("=N "), i = line.find("=I ");
    if (n != std::string::npos && i != std::string::npos && n < i && line.ends_with("~")) {
        const size_t b = line.find_first_not_of(' ', i + 3);
        const size_t e = line.find(' ', b);
        return b != std::string::npos && isMasterId(line.substr(b, e - b));
    }
    // Two-column form: the id is the text before the first double space.
    const size_t space = line.find("  ");
    return space != std::string::npos && isMasterId(line.substr(0, space)) &&
           line.find(" to ") != std::string::npos && line.find(": ") != std::string::npos;
}

} // namespace

std::string reportStem(const std::string& reportPath) {
    const size_t slash = reportPath.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // Example: "out/a.txt" gives "out/a"; ".txt", "a." and "v1.2/a" stay whole, their dot
    // starting, ending or preceding the name.
    const size_t dot = reportPath.find_last_of('.');
    if (dot != std::string::npos && dot > nameStart && dot + 1 < reportPath.size())
        return reportPath.substr(0, dot);
    return reportPath;
}

std::string resultsFileName(const std::string& reportPath) {
    // Example: "r.txt" gives "r.json", and "r.json" gives "r.json.json".
    return endsWithJson(reportPath) ? reportPath + ".json" : reportStem(reportPath) + ".json";
}

std::string masterFileName(const std::string& reportPath, MasterFileFormat format) {
    return reportStem(reportPath) +
           (format == MasterFileFormat::TwoColumns ? "_master.txt" : "_master.cmp");
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, so a missing file
    // gives false.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

std::optional<std::string> mustKeep(const std::string& path, SideFile kind,
                                    const std::vector<std::string>& inputs) {
    // Inputs are checked first, so an input that happens to look like an earlier output is still
    // refused.
    for (const std::string& input : inputs)
        if (!input.empty() && sameFile(path, input))
            return path + " is a series file this run reads";
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status))
        return std::nullopt;
    if (!std::filesystem::is_regular_file(status))
        return path + " is not a plain file";
    if (!isEarlierOutput(path, kind))
        return path + (kind == SideFile::Results ? " is not a results file of an earlier run"
                       : kind == SideFile::MatchResults
                           ? " is not a results file of an earlier "
                             "quendal-match"
                           : " is not a master saved by an earlier run");
    return std::nullopt;
}

} // namespace quendal
