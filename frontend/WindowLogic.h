// Plain logic of the main window, kept out of the widget code so that tests call
// it directly. Pure functions: any thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStringView>

// The folder part of a path by the system's rule (Paths.h): everything up to and
// including its last separator, or nothing when it has none.
QString FolderPart(const QString& path);

// The output file that the job-name rule derives: the folder part of the current
// output file, the job name, then "qnd.out".
QString JobOutfile(const QString& outfile, const QString& jobName);

// A piece of screen text with each line break (CR LF, lone CR, lone LF) made one
// "\n". A CR at the piece's end is already a whole line break, so an LF that
// starts the next piece gives a second one.
QString NormaliseLineBreaks(QStringView piece);

// A file a run reads, named as its field holds it, and what the user calls it.
struct TRunInput {
    QString Name;
    QString Role; // "the crossdated series file"
};

// Which of `inputs` the report file `outfile` is, the same file under another
// name, through a symbolic or hard link, included: its role, or nothing when it
// is none of them. Relative input names count from `workDir`, the folder the
// child starts in, as the child reads them; a name that does not exist clashes
// with nothing. Reads the file system.
QString OutfileClash(const QString& outfile, const QString& workDir,
                     const QList<TRunInput>& inputs);

// Before a run: the old report `outfile` is deleted (Quendal writes it anew),
// and with it the results file beside it when that is an earlier run's, so
// that a run that fails leaves no old results beside no report. A results file
// Quendal would keep (one of `inputs`, or not a results file) stays. Names as
// for OutfileClash.
void RemoveEarlierReport(const QString& outfile, const QString& workDir,
                         const QList<TRunInput>& inputs);

// A screen font size in points as pixels at 96 dots per inch.
int PointsToPixels(int points);

// The text the screen starts with: twelve lines, the last one ended too.
QString BannerText();

// The maker's web address that the logo opens.
QString MakerAddress();

// The top-left corner that puts a window whose frame is `frame` wholly inside
// `area` (the free part of its screen): where it is when it fits, otherwise moved
// by as little as it takes. A frame larger than the area is aligned on the area's
// top and left edges, so that its caption and first controls stay in reach.
QPoint PlaceInside(const QRect& frame, const QRect& area);
