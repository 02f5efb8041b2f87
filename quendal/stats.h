// Numeric building blocks of the analysis. Pure functions: any thread.
#pragma once

#include <vector>

namespace quendal {

// Pearson and Spearman (ranks with ties averaged) correlation of the pairs
// where both values are present (not NaN). NaN when fewer than 3 pairs or a
// side is constant. `count` receives the number of pairs used.
double pearson(const double* x, const double* y, int n, int* count = nullptr);
double spearman(const double* x, const double* y, int n, int* count = nullptr);
double correlation(const double* x, const double* y, int n, bool useSpearman, int* count = nullptr);

// Ranks 1..n, ties get the mean of their ranks.
std::vector<double> ranks(const std::vector<double>& values);

// Regularised incomplete beta function I_x(a, b).
double incompleteBeta(double a, double b, double x);
// Upper-tail probability P(T > t) of Student's t with `df` degrees of freedom.
double studentUpperTail(double t, double df);
// t with P(T > t) = alpha.
double studentQuantileUpper(double alpha, double df);
// Smallest correlation over n pairs that is significant at the one-tailed
// level `confidence` (0.99 for 99%): t / sqrt(n - 2 + t^2).
double criticalCorrelation(int n, double confidence);
// t value of a correlation over n pairs.
double tValue(double r, int n);

// Tukey's biweight mean (the robust mean of the master series) of the values
// given (NaN are dropped from `values`); NaN for none. Starts from the median
// with the scale 9 MAD; `madOut` receives the MAD.
double biweightMean(std::vector<double>& values, double* madOut = nullptr);
// The same iteration from a given start and MAD. Values must not be NaN.
double biweightMeanFrom(const std::vector<double>& values, double center, double mad);
// The biweight mean of sorted values (NaN-free), the same as biweightMean()'s
// without its sorts: the median and MAD are read off in place.
double sortedBiweight(const std::vector<double>& sorted);

double mean(const std::vector<double>& v);              // ignores NaN
double standardDeviation(const std::vector<double>& v); // ignores NaN, n-1
// (v - mean) / standard deviation, NaN kept; all NaN when the values do not vary.
std::vector<double> zScores(const std::vector<double>& v);
double autocorrelation1(const std::vector<double>& v); // first order, ignores NaN pairs

} // namespace quendal
