// The R functions' way into the library: each builds the state it needs in
// the library under the hold, runs the library's own stage and copies the
// result out. R's side (R/*.R) checks types and shapes first; what the
// library refuses reaches R as an error with the library's message.
#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "data_files.h"
#include "file_replacement.h"
#include "library_hold.h"
#include "map_access.h"
#include "map_files.h"
#include "maps/column_scaling.h"
#include "maps/file_access.h"
#include "maps/initial_maps.h"
#include "maps/map_measures.h"
#include "maps/node_labels.h"
#include "maps/run_settings.h"
#include "maps/training_records.h"
#include "training.h"
#include "training_set_loader.h"

namespace {

// An initial map is taken as its map file holds it, as somtool init writes
// it and somtrain reads it back, so that a training from R starts from the
// weights of somtool train's.
Rcpp::NumericMatrix asMapFileHoldsIt() {
    loadMapText(formatMap(), "the initial map");
    return savedMap();
}

// Frees the records the loader handed out, however the loading ends.
struct ReleasedAtEnd {
    ~ReleasedAtEnd() { releaseRecords(); }
};

}  // namespace

// [[Rcpp::export(.linear_map)]]
Rcpp::NumericMatrix linearMap(Rcpp::NumericMatrix data, int rows, int cols) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold;
        applyRunSettings(settingsForMaps(data.ncol()));
        makeLinearMap(rows, cols, records.data(), records.size());
        return asMapFileHoldsIt();
    });
}

// The seed comes as text (R's numbers hold integers exactly only to 2^53).
// [[Rcpp::export(.random_map)]]
Rcpp::NumericMatrix randomMap(Rcpp::NumericMatrix data, int rows, int cols, std::string seed) {
    return callLibrary([&] {
        const std::uint64_t drawnFrom = std::stoull(seed);
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold;
        applyRunSettings(settingsForMaps(data.ncol()));
        makeRandomMap(rows, cols, drawnFrom, records.data(), records.size());
        return asMapFileHoldsIt();
    });
}

// Trains the map `codes` on the records of `data`, as somtrain does with
// NumberOfIteration = iterations and Beta = beta. R's interrupt (Ctrl-C) is
// looked for at the end of every iteration and ends the training there.
// [[Rcpp::export(.train_map)]]
Rcpp::NumericMatrix trainMap(Rcpp::NumericMatrix codes, int rows, int cols, Rcpp::NumericMatrix data,
                             int iterations, int beta, int threads) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold(threads);
        TrainingSetOf trainingSet(records);
        RunSettings settings = settingsForMaps(codes.ncol());
        settings.iterations = iterations;
        settings.beta = beta;
        loadMap(settings, rows, cols, codes);
        trainingSet.install();
        for (int t = 0; t < iterations; ++t) {
            calculateChange(t);
            changeWeight(t);
            Rcpp::checkUserInterrupt();
        }
        return savedMap();
    });
}

// [[Rcpp::export(.read_map)]]
Rcpp::List readMap(std::string path) {
    return callLibrary([&] {
        LibraryHold hold;
        std::string text = readTextFile(path);
        applyRunSettings(settingsForMaps(mapTextDimension(text)));
        loadMapText(std::move(text), path);
        const MapGeometry shape = mapGeometry();
        return Rcpp::List::create(Rcpp::Named("rows") = shape.rows, Rcpp::Named("cols") = shape.columns,
                                  Rcpp::Named("codes") = savedMap());
    });
}

// [[Rcpp::export(.write_map)]]
void writeMap(std::string path, Rcpp::NumericMatrix codes, int rows, int cols, int dataInLine) {
    callLibrary([&] {
        LibraryHold hold;
        RunSettings settings = settingsForMaps(codes.ncol());
        settings.dataInLine = dataInLine;
        loadMap(settings, rows, cols, codes);
        writeOutputFile(path.c_str(), formatMapPieces(-1));
    });
}

// [[Rcpp::export(.read_data)]]
Rcpp::NumericMatrix readData(std::vector<std::string> paths, int dimension, int dataInLine, int lines) {
    return callLibrary([&] {
        LibraryHold hold;
        ReleasedAtEnd release;
        const LoadedRecords loaded = loadRecordFiles(paths, RecordLayout{dimension, dataInLine, lines, INT_MAX});
        long long total = 0;
        for (int count : loaded.counts) total += count;
        if (total > INT_MAX) Rcpp::stop("the data files hold more records than an R matrix has rows");
        Rcpp::NumericMatrix data(static_cast<int>(total), dimension);
        int row = 0;
        for (std::size_t f = 0; f < paths.size(); ++f)
            for (int r = 0; r < loaded.counts[f]; ++r, ++row)
                for (int k = 0; k < dimension; ++k) data(row, k) = loaded.slots[f][r][k];
        return data;
    });
}

// Each record's winner, a node number from 0, and its distance to it.
// [[Rcpp::export(.winners)]]
Rcpp::List winners(Rcpp::NumericMatrix codes, int rows, int cols, Rcpp::NumericMatrix data) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes);
        const std::vector<int> found = findWinnerNodes(records.data(), records.size());
        Rcpp::IntegerVector nodes(found.begin(), found.end());
        Rcpp::NumericVector distances(static_cast<R_xlen_t>(found.size()));
        for (std::size_t r = 0; r < found.size(); ++r) distances[static_cast<R_xlen_t>(r)] = distanceToNode(records[r], found[r]);
        return Rcpp::List::create(Rcpp::Named("nodes") = nodes, Rcpp::Named("distances") = distances);
    });
}

// The quantization and topographic errors; adjacency 8 is the box of the
// 8 nodes around a node, 4 its row and column.
// [[Rcpp::export(.quality)]]
Rcpp::NumericVector quality(Rcpp::NumericMatrix codes, int rows, int cols, Rcpp::NumericMatrix data, int adjacency) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes);
        const MapQuality measured = measureQuality(records.data(), records.size(), {},
                                                   adjacency == 8 ? Adjacency::box : Adjacency::rowOrColumn);
        return Rcpp::NumericVector::create(measured.quantizationError, measured.topographicError);
    });
}

// [[Rcpp::export(.umatrix)]]
Rcpp::NumericVector umatrixValues(Rcpp::NumericMatrix codes, int rows, int cols) {
    return callLibrary([&] {
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes);
        const std::vector<double> values = uMatrix();
        return Rcpp::NumericVector(values.begin(), values.end());
    });
}

// [[Rcpp::export(.hits)]]
Rcpp::NumericVector hitValues(Rcpp::NumericMatrix codes, int rows, int cols, Rcpp::NumericMatrix data) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes);
        const std::vector<long long> counts = hitCounts(records.data(), records.size());
        return Rcpp::NumericVector(counts.begin(), counts.end());
    });
}

// Each node's majority label among the training records (labels as text, ""
// for none), as an index into the distinct labels in the order they first
// appear (from 1; NA for a node without one), with those labels.
// [[Rcpp::export(.node_labels)]]
Rcpp::List nodeLabels(Rcpp::NumericMatrix codes, int rows, int cols, Rcpp::NumericMatrix training,
                      std::vector<std::string> labels) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(training, storage);
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes);
        const NodeLabels tally =
            tallyNodeLabels(findWinnerNodes(records.data(), records.size()), labels, mapGeometry().nodes());
        Rcpp::IntegerVector majority(static_cast<R_xlen_t>(tally.majority.size()));
        for (std::size_t n = 0; n < tally.majority.size(); ++n)
            majority[static_cast<R_xlen_t>(n)] = tally.majority[n] >= 0 ? tally.majority[n] + 1 : NA_INTEGER;
        return Rcpp::List::create(Rcpp::Named("majority") = majority, Rcpp::Named("names") = tally.names);
    });
}

// The offset and factor of each column of `data` under `method` (zscore: the
// mean and the sample standard deviation; minmax: the smallest value and the
// range), as somtool convert --scale finds them. A column without spread
// keeps a factor of 1.
// [[Rcpp::export(.column_scaling)]]
Rcpp::List columnScaling(Rcpp::NumericMatrix data, std::string method) {
    return callLibrary([&] {
        const int rows = data.nrow();
        Rcpp::NumericVector offsets(data.ncol()), factors(data.ncol());
        std::vector<double> values(static_cast<std::size_t>(rows));
        for (int c = 0; c < data.ncol(); ++c) {
            for (int r = 0; r < rows; ++r) values[static_cast<std::size_t>(r)] = data(r, c);
            const std::string column = "component " + std::to_string(c + 1);
            double offset = 0.0, factor = 1.0;
            if (method == "zscore") {
                const ColumnSpread spread = spreadOf(values);
                if (std::isinf(spread.deviation))
                    Rcpp::stop("scale zscore: the standard deviation of " + column + " is larger than the largest double");
                offset = spread.mean;
                factor = spread.deviation > 0.0 ? spread.deviation : 1.0;
            } else {
                const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
                const double range = *highest - *lowest;
                if (std::isinf(range))
                    Rcpp::stop("scale minmax: the range of " + column + " is larger than the largest double");
                offset = *lowest;
                factor = range > 0.0 ? range : 1.0;
            }
            if (!std::isfinite(offset)) Rcpp::stop("scale: the values of " + column + " overflow");
            offsets[c] = offset;
            factors[c] = factor;
        }
        return Rcpp::List::create(Rcpp::Named("offset") = offsets, Rcpp::Named("factor") = factors);
    });
}

// The records of `data` in the units of the columns' offsets and factors.
// [[Rcpp::export(.scaled_records)]]
Rcpp::NumericMatrix scaledRecords(Rcpp::NumericMatrix data, Rcpp::NumericVector offset, Rcpp::NumericVector factor) {
    Rcpp::NumericMatrix scaled(data.nrow(), data.ncol());
    for (int c = 0; c < data.ncol(); ++c)
        for (int r = 0; r < data.nrow(); ++r) scaled(r, c) = scaledValue(data(r, c), offset[c], factor[c]);
    return scaled;
}
