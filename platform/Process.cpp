// What starting a child means on every system.
#include "Process.h"

// Blanks between words, even runs of them, yield no empty words; only quotes can make one.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        // Inside quotes blanks are kept and only the matching quote closes, so in 'a"b' the double
        // quote is an ordinary character and backslashes stay literal.
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (quote == '"' && c == '\\' && i + 1 < commandLine.size() &&
                       (commandLine[i + 1] == '"' || commandLine[i + 1] == '\\')) {
                // Skips the backslash and keeps the character after it, so \" adds a quote that
                // does not close the word.
                word += commandLine[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '"' || c == '\'') {
            quote = c;
            // A quote starts a word by itself, so "" alone yields one empty word.
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}
