// Text of JSON values, shared by the results file and quendal-match's output.
// Plain functions: any thread.
#pragma once

#include <string>

namespace quendal {

// Appends `text` as a JSON string: valid UTF-8 is kept, bytes that do not form
// it are taken as Latin-1 characters, control characters are escaped.
void appendJsonString(std::string& out, const std::string& text);
// Shortest text that reads back as the same double; null for NaN and infinity.
void appendJsonNumber(std::string& out, double v);

} // namespace quendal
