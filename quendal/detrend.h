// Each series prepared for the correlations as the options say: log
// transform, a smoothing spline or the mean as the curve, ratios or
// differences to it, first differences, an AR model's residuals. Pure
// computation: any thread.
#pragma once

#include "options.h"
#include "series.h"

#include <string>
#include <vector>

namespace quendal {

// Cubic smoothing spline of equally spaced values whose frequency response is
// one half at `wavelength` years. NaN values are bridged linearly for the fit.
std::vector<double> smoothingSpline(const std::vector<double>& values, double wavelength);
// The weight lambda of sum (y - g)^2 + lambda * integral g''^2 for that response.
double splineLambda(double wavelength);

struct ArModel {
    int order = 0;
    std::vector<double> coefficients; // phi_1 .. phi_order
    double mean = 0;
};
// Yule-Walker fit with the order (0..maxOrder) of least AIC.
ArModel fitAutoregressive(const std::vector<double>& values, int maxOrder);
// Residuals of the model; NaN where a needed value is NaN and for the first `order` values.
std::vector<double> arResiduals(const std::vector<double>& values, const ArModel& model);

struct PreparedSeries {
    std::string id;
    int firstYear = 0;
    std::vector<double> values;  // what is correlated; NaN where not used
    std::vector<double> indices; // before prewhitening
    int arOrder = 0;

    double at(int year) const {
        const int i = year - firstYear;
        return i < 0 || i >= static_cast<int>(values.size()) ? kMissing
                                                             : values[static_cast<size_t>(i)];
    }
};
PreparedSeries prepareSeries(const Series& series, const Options& options);

} // namespace quendal
