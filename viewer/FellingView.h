// The felling-date view: for each series that counts its sapwood or keeps its
// waney edge, the probability of each felling year under a sapwood model, its
// interval, and the combined curve of the series the user takes as felled
// together. The numbers come from quendal's felling functions (felling.h);
// this is a thin widget around them. GUI thread only.
#pragma once

#include "felling.h"

#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;

namespace viewer {

struct Results;

// One row of the view: a series at its dates (an undated one at its first
// ranked position) and its estimate.
struct FellingRow {
    QString id;
    bool dated = true;
    int first = 0;
    quendal::TimberEnd end;
    quendal::FellingEstimate estimate;
};

// The rows of every series that tells its end, dated series first; the group
// of those of `inGroup` (by id) when two or more are chosen. Plain function.
struct FellingPicture {
    std::vector<FellingRow> rows;
    std::vector<bool> inGroup; // per row
    std::optional<quendal::GroupFelling> group;
    std::vector<size_t> groupRows; // rows of the group, in its order
};
FellingPicture fellingPicture(const Results& results, const quendal::SapwoodModel& model,
                              const QStringList& inGroup);
// The ids the group holds by default: every dated series that tells its end.
QStringList defaultFellingGroup(const Results& results);

class FellingChart final : public QWidget {
    Q_OBJECT
public:
    explicit FellingChart(QWidget* parent = nullptr);
    void setPicture(const FellingPicture* picture, QString empty);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const FellingPicture* picture_ = nullptr;
    QString empty_;
};

class FellingView final : public QWidget {
    Q_OBJECT
public:
    explicit FellingView(QWidget* parent = nullptr);
    void setResults(const Results* results);
    // The model shown: a published data set or a counts file, and a distribution.
    bool chooseModel(const QString& data, const QString& distribution);
    const FellingPicture& picture() const { return picture_; }
    QString summary() const;

private:
    void refresh();
    void listSeries();

    const Results* results_ = nullptr;
    QComboBox* dataSet_;
    QComboBox* distribution_;
    QLabel* modelText_;
    QListWidget* group_;
    FellingChart* chart_;
    QLabel* summary_;
    quendal::SapwoodModel model_;
    QString modelProblem_;
    QString modelFile_; // the counts file of a model from a file
    FellingPicture picture_;
};

} // namespace viewer
