// Saves an edit of a series file over that file again and again, as the
// crossdating view saves it, until it is killed: tools/kill-during-save kills
// it at random moments and checks the file each time. With --once TARGET it
// saves once to TARGET (the file a whole save gives).
//   save-under-kill FILE [--once TARGET]
#include "SeriesEdits.h"
#include "SeriesSave.h"
#include "readers.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    using namespace viewer;
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--once") == 0)) {
        std::fprintf(stderr, "usage: save-under-kill FILE [--once TARGET]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    QString why;
    std::optional<EditSource> from = readEditSource(file, &why);
    if (!from) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    const quendal::FileInspection seen = quendal::inspectText(from->text, "");
    const quendal::SeriesSet set = quendal::parseSeries(from->text, "", seen.format);
    EditHistory history(set, fileResolution(from->text, set));
    const quendal::Series& first = set.series.front();
    const std::string bad = history.apply(
        {SeriesEdit::Kind::Absent, first.id, first.firstYear + first.length() / 2}, 0.5, 0);
    if (!bad.empty()) {
        std::fprintf(stderr, "%s\n", bad.c_str());
        return 1;
    }
    const QString target = argc == 4 ? QString::fromLocal8Bit(argv[3]) : file;
    for (long n = 1;; ++n) {
        const SaveOutcome out = saveEditedSet(target, *from, history);
        if (!out.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(out.error));
            return 1;
        }
        std::printf("saved %ld\n", n);
        std::fflush(stdout);
        if (argc == 4)
            return 0;
    }
}
