// The scaling of table columns that somtool convert --scale applies and the
// R package's som_train(scale = ...) applies alike, so that both give the
// records the same doubles: a column's mean and sample standard deviation
// (zscore), and a value's scaled form (value - offset) / factor.
#pragma once

#include <vector>

// The mean of a column and its sample standard deviation (0 for one row).
// Sums of huge values pass the largest double, and squares of tiny
// differences fall below the smallest: there every term is taken times a
// power of two that keeps the sum in range, which is exact (short of
// subnormal terms), and the result is taken back by the same power. The
// plain sums stand wherever they can, so the numbers of ordinary columns are
// those of the plain sums. A deviation that is itself beyond the largest
// double is returned as infinity.
struct ColumnSpread {
    double mean = 0.0;
    double deviation = 0.0;
};
ColumnSpread spreadOf(const std::vector<double>& values);

// A value in the units of a column of that offset and factor: (v - offset) /
// factor. Within a column of either sign near the largest double the
// difference may pass it; its half over half the factor does not.
double scaledValue(double v, double offset, double factor);
