/*
 * Gives a new map its start weights, either drawn at random within the range of each component or
 * laid out evenly along the main directions of the data. Both builders first reduce the records to
 * a few vectors (ranges, or mean and directions) and only then call createMap, so an error about
 * the records is raised before the store is rebuilt. Weights are then written node by node, with
 * node (i, j) addressed as i * columns + j.
 */
#include "maps/initial_maps.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <string>

#include "defined_arithmetic.h"
#include "map_access.h"
#include "maps/random_source.h"
#include "parameters.h"
#include "run_error.h"

// The first record seeds both bounds, since starting from 0 would wrongly pull 0 into a column
// such as 3, 5, 4. With no record both vectors stay at 0, so makeRandomMap refuses an empty set
// beforehand.
ComponentRanges componentRanges(const double* const* records, std::size_t count) {
    const std::size_t dimension = static_cast<std::size_t>(DIMENSION);
    ComponentRanges ranges{std::vector<double>(dimension, 0.0), std::vector<double>(dimension, 0.0)};
    for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t k = 0; k < dimension; ++k) {
            const double v = records[r][k];
            if (r == 0 || v < ranges.lowest[k]) ranges.lowest[k] = v;
            if (r == 0 || v > ranges.highest[k]) ranges.highest[k] = v;
        }
    }
    return ranges;
}

namespace {

void requireRecords(std::size_t count) {
    if (count == 0) raiseError(ErrorKind::input, "the data files hold no record to initialise the map from");
}

}  // namespace

void makeRandomMap(int rows, int columns, std::uint64_t seed, const double* const* records,
                   std::size_t count, const ProgressReport& progress) {
    const DefinedArithmetic arithmetic;
    requireRecords(count);
    const ComponentRanges ranges = componentRanges(records, count);
    // An infinite bound would make highest - lowest infinite or NaN and spoil the weights drawn
    // from it.
    for (int k = 0; k < DIMENSION; ++k)
        if (!std::isfinite(ranges.lowest[k]) || !std::isfinite(ranges.highest[k]))
            raiseError(ErrorKind::input,
                       "component " + std::to_string(k) + " of the data is not finite; no range to draw from");
    createMap(rows, columns);
    // One generator serves the whole map, so the order of the loops decides which draw lands in
    // which weight. Reordering them, or skipping a draw, changes the map that a seed gives.
    Xoshiro256StarStar generator(seed);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            double* weights = writableNodeVector(static_cast<long long>(i) * columns + j);
            for (int k = 0; k < DIMENSION; ++k) {
                const double lowest = ranges.lowest[k];
                const double highest = ranges.highest[k];
                const double drawn = lowest + generator.nextUnit() * (highest - lowest);
                // Rounding in the line above can carry a draw just past the highest value; the cap
                // keeps it in range. With bounds 2 and 6, u = 0.25 gives 3.
                weights[k] = std::min(drawn, highest);
            }
        }
        if (progress) progress(i + 1);
    }
}

// Takes one pass for the mean and a second for the covariance, then decomposes it. howMany is cut
// to DIMENSION; at 0 or below the result holds the mean alone, with no variance or direction to
// index.
PrincipalComponents principalComponents(const double* const* records, std::size_t count, int howMany,
                                        const ProgressReport& progress) {
    const DefinedArithmetic arithmetic;
    requireRecords(count);
    const int dimension = DIMENSION;
    PrincipalComponents result;
    result.mean.assign(static_cast<std::size_t>(dimension), 0.0);
    for (std::size_t r = 0; r < count; ++r)
        for (int k = 0; k < dimension; ++k) result.mean[k] = result.mean[k] + records[r][k];
    for (int k = 0; k < dimension; ++k) result.mean[k] = result.mean[k] / static_cast<double>(count);

    Eigen::MatrixXd covariance = Eigen::MatrixXd::Zero(dimension, dimension);
    std::vector<double> centred(static_cast<std::size_t>(dimension));
    for (std::size_t r = 0; r < count; ++r) {
        for (int k = 0; k < dimension; ++k) centred[k] = records[r][k] - result.mean[k];
        // The covariance is symmetric, so only l <= k is summed, 6 products instead of 9 for three
        // components; the upper half is copied once the sums are divided.
        for (int k = 0; k < dimension; ++k)
            for (int l = 0; l <= k; ++l) covariance(k, l) = covariance(k, l) + centred[k] * centred[l];
        // Reports after each full 1024 records: 2500 records give 1024 and 2048, and the remainder
        // goes unreported.
        if (progress && r % 1024 == 1023) progress(static_cast<long long>(r + 1));
    }
    // A single record equals its own mean, so its covariance is 0; dividing by count - 1 would
    // turn that into NaN.
    const double divisor = count > 1 ? static_cast<double>(count - 1) : 1.0;
    for (int k = 0; k < dimension; ++k) {
        for (int l = 0; l <= k; ++l) {
            covariance(k, l) = covariance(k, l) / divisor;
            covariance(l, k) = covariance(k, l);
        }
    }
    // Stops NaN or infinity, from the records or from overflowing sums, before it reaches the
    // solver.
    if (!covariance.allFinite()) raiseError(ErrorKind::input, "the covariance of the data is not finite");
    howMany = std::min(howMany, dimension);
    if (howMany <= 0) return result;

    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
    if (solver.info() != Eigen::Success)
        raiseError(ErrorKind::input, "the eigen-decomposition of the data's covariance failed");
    for (int n = 0; n < howMany; ++n) {
        // With five components, n = 0 reads column 4 and n = 1 column 3.
        const int column = dimension - 1 - n;  // eigenvalues come in ascending order
        std::vector<double> direction(static_cast<std::size_t>(dimension));
        double largest = 0.0;
        for (int k = 0; k < dimension; ++k) {
            direction[k] = solver.eigenvectors()(k, column);
            largest = std::max(largest, std::fabs(direction[k]));
        }
        // An eigenvector is equally valid with its sign reversed, so one sign is fixed here. Tiny
        // leading components are passed over because rounding could decide their sign: (0, -0.8,
        // 0.6) is judged by -0.8 and becomes (0, 0.8, -0.6).
        for (int k = 0; k < dimension; ++k) {
            if (std::fabs(direction[k]) >= 0.5 * largest) {
                if (direction[k] < 0)
                    for (double& v : direction) v = -v;
                break;
            }
        }
        // Rounding can leave a zero eigenvalue slightly negative, and makeLinearMap takes the
        // square root.
        result.variances.push_back(std::max(0.0, solver.eigenvalues()(column)));
        result.directions.push_back(std::move(direction));
    }
    return result;
}

namespace {

// Position of index n of `size` on the line from -1 to +1 (0 for a size of 1).
double evenPosition(int n, int size) {
    // A size of 1 would divide by 0 below. Size 5 gives -1, -0.5, 0, 0.5 and 1.
    if (size <= 1) return 0.0;
    return -1.0 + 2.0 * static_cast<double>(n) / static_cast<double>(size - 1);
}

}  // namespace

void makeLinearMap(int rows, int columns, const double* const* records, std::size_t count,
                   const ProgressReport& progress) {
    const DefinedArithmetic arithmetic;
    const bool twoDirections = DIMENSION >= 2 && rows > 1 && columns > 1;
    const PrincipalComponents pcs = principalComponents(records, count, twoDirections ? 2 : 1, progress);
    createMap(rows, columns);
    const int dimension = DIMENSION;
    // Without components there is no first direction, and variances[0] below would read an empty
    // vector.
    if (dimension == 0) return;
    std::vector<double> first(static_cast<std::size_t>(dimension)), second(static_cast<std::size_t>(dimension), 0.0);
    // Scaling by the standard deviation puts the end rows one deviation from the mean: a variance
    // of 4 spreads them from -2 to +2 along the direction.
    for (int k = 0; k < dimension; ++k) first[k] = std::sqrt(pcs.variances[0]) * pcs.directions[0][k];
    if (twoDirections)
        for (int k = 0; k < dimension; ++k) second[k] = std::sqrt(pcs.variances[1]) * pcs.directions[1][k];
    // The first direction runs along the rows, unless it is alone and the
    // map has a single row.
    const bool alongColumns = !twoDirections && rows == 1;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const double a = alongColumns ? evenPosition(j, columns) : evenPosition(i, rows);
            const double b = twoDirections ? evenPosition(j, columns) : 0.0;
            double* weights = writableNodeVector(static_cast<long long>(i) * columns + j);
            // In a 3 x 3 map spread along two directions, node (0, 2) has a = -1 and b = 1, so it
            // gets mean - first + second, and node (1, 1) gets the mean itself.
            for (int k = 0; k < dimension; ++k) weights[k] = pcs.mean[k] + a * first[k] + b * second[k];
        }
    }
}
