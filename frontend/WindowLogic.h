// Plain logic of the main window, kept out of the widget code so that tests call
// it directly. Pure functions: any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <string>

// The folder part of a path: everything up to and including its last '/', or
// nothing when it has none.
QString FolderPart(const QString& path);

// The output file that the job-name rule derives: the folder part of the current
// output file, the job name, then "qnd.out".
QString JobOutfile(const QString& outfile, const QString& jobName);

// A piece of screen text with each line break (CR LF, lone CR, lone LF) made one
// "\n". A CR at the piece's end is already a whole line break, so an LF that
// starts the next piece gives a second one.
QString NormaliseLineBreaks(QStringView piece);

// A report file's text as lines: a line ends at CR LF, a lone CR or a lone LF; a
// last line without a line break is still a line.
QStringList ReportLines(QStringView text);

// A screen font size in points as pixels at 96 dots per inch.
int PointsToPixels(int points);

// The text the screen starts with: twelve lines, the last one ended too.
QString BannerText();

// The maker's web address that the logo opens.
QString MakerAddress();

// Why no window can be shown, or nothing when a display is there. `env` reads an
// environment variable (nothing when unset); `exists` tells whether a file exists.
std::optional<std::string>
MissingDisplayReason(const std::function<std::optional<std::string>(const char*)>& env,
                     const std::function<bool(const std::string&)>& exists);
