// Initial maps for the trainer: random within the range of the data, or
// linear along the data's two leading principal directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "maps/progress_report.h"

// Smallest and largest value of each of DIMENSION components over the records.
struct ComponentRanges {
    std::vector<double> lowest;
    std::vector<double> highest;
};
ComponentRanges componentRanges(const double* const* records, std::size_t count);

// Builds a rows x columns map in the store whose every weight is drawn
// uniformly between the lowest and highest value of its component over the
// records: weight = lowest + u * (highest - lowest), u from the seeded
// generator, nodes in row-major order and components in order within a node.
// `progress` hears of the rows built.
void makeRandomMap(int rows, int columns, std::uint64_t seed, const double* const* records,
                   std::size_t count, const ProgressReport& progress = {});

// The mean of the records and the leading principal directions of their
// sample covariance (divided by count - 1, or by 1 for a single record):
// unit vectors, largest variance first, each with the sign that makes its
// first component of at least half its largest magnitude positive.
// `progress` hears of the records summed into the covariance.
struct PrincipalComponents {
    std::vector<double> mean;
    std::vector<double> variances;                // eigenvalues, at least 0
    std::vector<std::vector<double>> directions;  // unit eigenvectors
};
PrincipalComponents principalComponents(const double* const* records, std::size_t count, int howMany,
                                        const ProgressReport& progress = {});

// Builds a rows x columns map in the store: node (i, j) gets
// mean + a_i * s1 * v1 + b_j * s2 * v2, with a_i running evenly from -1 at
// row 0 to +1 at the last row, b_j likewise over the columns, and s the
// standard deviation along direction v. With data of one component, or a map
// of one row or one column, the first direction alone is spread along the
// longer side of the map. `progress` hears of the records, as for
// principalComponents.
void makeLinearMap(int rows, int columns, const double* const* records, std::size_t count,
                   const ProgressReport& progress = {});
