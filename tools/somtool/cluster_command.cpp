#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cluster_file.h"
#include "cluster_methods.h"
#include "command_support.h"
#include "commands.h"
#include "map_access.h"
#include "maps/file_access.h"
#include "progress.h"
#include "run_error.h"
#include "standard_streams.h"

namespace {

// --k auto tries k from 1 up to this many clusters (fewer on a smaller map).
constexpr int largestAutomaticK = 10;
// k-means runs from this many k-means++ starts and keeps the best.
constexpr int kmeansRestarts = 10;

// The node vectors of the map, one after another in row-major order; every
// weight must be a finite number.
std::vector<double> finiteNodeVectors(const std::string& mapName) {
    const MapGeometry map = mapGeometry();
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(map.nodes()) * static_cast<std::size_t>(map.dimension));
    for (long long n = 0; n < map.nodes(); ++n) {
        const double* vector = nodeVector(n);
        for (int k = 0; k < map.dimension; ++k) {
            if (!std::isfinite(vector[k]))
                raiseError(ErrorKind::input,
                           mapName + ": weight " + std::to_string(k) + " of node (" + std::to_string(map.row(n)) +
                               ", " + std::to_string(map.column(n)) +
                               ") is not a finite number; it cannot be clustered");
            values.push_back(vector[k]);
        }
    }
    return values;
}

// Shown with six digits ("1.00004e+10").
std::string shortNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

// A within-cluster sum of the scaled weights in the map's own units: sum x
// 2^exponent. Past the range of doubles either way it is written from a long
// double, whose exponent reaches much further, to 17 digits.
std::string sumText(double sum, int exponent) {
    if (exponent == 0) return exactNumber(sum);
    const double value = std::ldexp(sum, exponent);
    if (std::isfinite(value) && (value == 0.0 ? sum == 0.0 : std::isnormal(value))) return exactNumber(value);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Lg", std::ldexp(static_cast<long double>(sum), exponent));
    return buffer;
}

}  // namespace

int runCluster(int argc, char** argv) {
    const ParsedArguments arguments = parseArguments(
        "cluster", argc, argv, {{"k", 'k', true}, {"method", 0, true}, {"seed", 0, true}, paramOption, mapOption, outputOption});
    if (arguments.help) return showHelp("cluster");
    if (!arguments.has("k")) raiseError(ErrorKind::usage, "cluster: --k is required (a number of clusters, or auto)");
    if (!arguments.operands.empty())
        raiseError(ErrorKind::usage, "cluster: takes no data file; the clusters come from the map's weights");
    const std::string method = parseChoiceOption("--method", arguments.value("method").value_or("kmeans"), {"kmeans", "ward"});
    if (arguments.has("seed") && method != "kmeans") raiseError(ErrorKind::usage, "--seed: only for --method kmeans");
    const std::uint64_t seed = arguments.has("seed") ? parseSeedOption("--seed", *arguments.value("seed")) : 1;
    const std::string kText = *arguments.value("k");
    const bool automatic = kText == "auto";
    const int requested = automatic ? 0 : parseIntegerOption("--k", kText, 1, 2147483647);
    const std::string output = outputPath(arguments);

    loadParameters(paramPath(arguments));
    const std::string mapName = mapPath(arguments);
    loadMapFile(mapName);
    requireNodes(mapName);
    const MapGeometry map = mapGeometry();
    std::vector<double> values = finiteNodeVectors(mapName);
    const int nodes = static_cast<int>(map.nodes());
    if (requested > nodes)
        raiseError(ErrorKind::usage,
                   "--k: " + std::to_string(requested) + " clusters of " + std::to_string(nodes) +
                       " nodes; k can be at most the number of nodes");
    if (method == "ward" && wardWork(nodes, map.dimension) > wardLargestWork)
        raiseError(ErrorKind::input,
                   "cluster --method ward: the map is too large for Ward's method, whose time grows with the "
                   "square of the nodes: " + std::to_string(nodes) + " nodes x " + std::to_string(nodes) +
                       " x (DIMENSION " + std::to_string(map.dimension) + " + 3) = " +
                       shortNumber(wardWork(nodes, map.dimension)) + " passes the limit of " +
                       shortNumber(wardLargestWork) + "; --method kmeans clusters maps of any size");
    // Weights of either sign near the largest double (or all tiny) are
    // clustered times a power of two; the sums are reported in the map's units.
    const int shift = scaleForClustering(values, nodes, map.dimension);
    const NodeVectors vectors{values.data(), nodes, map.dimension};

    // Ward's tree is built once and cut at every k asked for.
    std::optional<WardTree> tree;
    if (method == "ward") {
        ProgressBar progress("cluster", nodes - 1);
        tree.emplace(vectors, [&](long long done) { progress.update(done); });
    }
    auto clustersFor = [&](int k) {
        return tree ? tree->cut(k) : kmeansClusters(vectors, k, seed, kmeansRestarts);
    };

    std::vector<int> clusters;
    if (automatic) {
        const int largest = std::min(largestAutomaticK, nodes);
        std::vector<std::vector<int>> candidates;
        std::vector<double> sums;
        for (int k = 1; k <= largest; ++k) {
            candidates.push_back(clustersFor(k));
            sums.push_back(withinClusterSum(vectors, candidates.back()));
        }
        const int chosen = clusterCountByElbow(sums);
        clusters = candidates[static_cast<std::size_t>(chosen - 1)];
        std::string report = "cluster: k = " + std::to_string(chosen) +
                             " at the elbow of the within-cluster sums W(1.." +
                             std::to_string(largest) + ") =";
        for (double sum : sums) {
            report.push_back(' ');
            report.append(sumText(sum, -2 * shift));
        }
        writeStandardError(report + "\n");
    } else {
        clusters = clustersFor(requested);
    }
    writeOutput(output, clusterFileText(clusters, map.columns));
    return 0;
}
