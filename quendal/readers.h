// Readers for the ring-width file formats. Pure functions of the file's text:
// any thread may call them.
#pragma once

#include "series.h"

#include <stdexcept>
#include <string>

namespace quendal {

// A file that cannot be read: names the file, the line (1-based; 0 when the
// fault is not on one line) and the reason.
class ReadError final : public std::runtime_error {
public:
    ReadError(std::string file, int line, std::string reason);
    const std::string& file() const { return file_; }
    int line() const { return line_; }
    const std::string& reason() const { return reason_; }

private:
    std::string file_;
    int line_;
    std::string reason_;
};

// The largest file of series read: far above any archive's file (under a
// megabyte), small enough that every reader answers within a second.
inline constexpr unsigned long long kLargestFile = 16ull * 1024 * 1024;
// The largest ring width or index taken: no wood has a ring a kilometre wide
// in any unit a file uses.
inline constexpr double kLargestValue = 1e6;
// The most years of all series of a file together (missing years inside a
// series count): fifty times a large data-bank file's, few enough that the
// analysis fits in memory.
inline constexpr size_t kMostValues = 10'000'000;

// Why the path is no file of series to read (a folder, a pipe, a device, not
// there); empty for a regular file. Follows links.
std::string notAFileReason(const std::string& path);

// The whole file as bytes; throws ReadError when it is not a regular file,
// is larger than kLargestFile, or cannot be read.
std::string loadFile(const std::string& path);

// Parses text in the given format. `fileName` is only used in messages and
// kept in the result. Throws ReadError on the first bad line; what the reader
// repaired (a repeated series id, a negative width) is in the result's
// warnings. A Heidelberg file is read as one whatever the format named.
SeriesSet parseSeries(const std::string& text, const std::string& fileName, FileFormat format);
SeriesSet readSeriesFile(const std::string& path, FileFormat format);

// Whether any file can be read in the format (false for Accurite and for "not data").
bool isSupported(FileFormat format);

// What a first look at a file tells: the format it reads in, trying the most
// particular layouts first (Heidelberg, compact, chronology, decadal
// measurements at the precision of their stop markers, delimited columns,
// meteorological, two columns, one column).
struct FileInspection {
    bool readable = false;                    // it reads in `format`
    FileFormat format = FileFormat::Tucson01; // Tucson01 when it reads in none
    std::string problem;                      // why it reads in none
};
FileInspection inspectText(const std::string& text, const std::string& fileName);

// Format code letter (case-insensitive) to format; false for an unknown code.
bool formatFromCode(char code, FileFormat& format);
// The code letter of a format; '\0' for Heidelberg, which has none.
char codeOf(FileFormat format);
const char* formatName(FileFormat format);

} // namespace quendal
