// Dating an undated series of the results against a library of references:
// the matching of quendal_core run off the window's thread, its ranked table,
// and the series over the chosen reference at the chosen position.
// The dialog is UI thread only; libraryRequest() and runLibraryMatch() are
// plain functions for any thread.
#pragma once

#include "Results.h"

#include "library.h"
#include "match.h"

#include <QDialog>
#include <QFutureWatcher>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace viewer {

class SeriesView;

// What matching takes of an undated series: its widths as the run read them
// (the results file's raw values, not the series file, which may have
// changed or moved since) and the run's preparation options.
struct LibraryRequest {
    quendal::Series series;
    quendal::Options options;
    int currentYear = 0;
};
LibraryRequest libraryRequest(const Results& results, const SeriesEntry& series);
// "segment 50, spline 32 years, ..." with the options the results file does
// not state marked as the library's defaults.
QString describeRequestOptions(const Results& results);

struct LibraryOutcome {
    std::shared_ptr<const quendal::Library> library;
    quendal::SeriesMatches matches;
    QString error; // why there is no ranked table; empty when there is one
    bool stopped = false;
};
// Loads the library (one load at a time in this process: the cache in the
// folder has one writer) and matches the series. `progress` as loadLibrary's.
LibraryOutcome runLibraryMatch(const QString& folder, const LibraryRequest& request,
                               const quendal::LibraryProgress& progress = {});

class LibraryMatchDialog final : public QDialog {
    Q_OBJECT
public:
    // Asks for a library folder; empty when the user cancels. Tests put their
    // own answer in its place; an empty function restores the real dialog.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;
    static void setFolderChooser(FolderChooser chooser);
    static QString chooseFolder(QWidget* parent, const QString& start);

    // `series` indexes results.series (an undated one); what is needed of the
    // results is copied, so the window may load another run meanwhile.
    LibraryMatchDialog(const Results& results, int series, QWidget* parent = nullptr);
    ~LibraryMatchDialog() override;

    // Matches against the library in `folder` off the UI thread;
    // matchingFinished() follows.
    void start(const QString& folder);
    // Stops the matching; what was found is not shown.
    void cancel();
    // From start() until the outcome is shown.
    bool isBusy() const { return busy_; }

    // Shows the series over the reference of ranked row `row` at its position.
    void showMatch(int row);

    QString folder() const { return folder_; }
    // Why there is no table (or what went wrong); empty when all is well.
    QString message() const;
    QString verdict() const;
    const quendal::SeriesMatches* matches() const;
    const quendal::Library* library() const { return library_.get(); }
    QTableWidget* table() const { return table_; }
    SeriesView* seriesView() const { return view_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    void matchingFinished();

private:
    void finish();
    void chooseAnother();
    void setMessage(const QString& text);
    void fillTable();

    LibraryRequest request_;
    SeriesEntry entry_; // the undated series, as the results give it
    Results shown_;     // the series over one reference, for the series view
    QString folder_;
    std::shared_ptr<const quendal::Library> library_;
    std::optional<quendal::SeriesMatches> matches_;
    std::shared_ptr<std::atomic<bool>> stop_;
    QFutureWatcher<LibraryOutcome> watcher_;
    bool busy_ = false;

    QLabel* about_;
    QLabel* libraryLine_;
    QPushButton* another_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QLabel* message_;
    QTableWidget* table_;
    QLabel* verdict_;
    QLabel* skipped_;
    SeriesView* view_;
};

} // namespace viewer
