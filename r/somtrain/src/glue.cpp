// The R functions' way into the library: each builds the state it needs in
// the library under the hold, runs the library's own stage and copies the
// result out. R's side (R/*.R) checks types and shapes first; what the
// library refuses reaches R as an error with the library's message.
#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "data_files.h"
#include "file_replacement.h"
#include "library_hold.h"
#include "map_access.h"
#include "map_files.h"
#include "map_grid.h"
#include "map_kind.h"
#include "maps/column_scaling.h"
#include "maps/file_access.h"
#include "maps/initial_maps.h"
#include "maps/kind_options.h"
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
// The initial maps are plain ones: the topology is the training's business.
Rcpp::NumericMatrix asMapFileHoldsIt() {
    useMapTopology({});
    loadMapText(formatMap(), "the initial map");
    return savedMap();
}

// Frees the records the loader handed out, however the loading ends.
struct ReleasedAtEnd {
    ~ReleasedAtEnd() { releaseRecords(); }
};

// Whatever trains next in this process starts from the plain kind, however
// the training ends.
struct PlainKindAtEnd {
    ~PlainKindAtEnd() { useTrainingKind({}); }
};

// A map's topology as R holds it: topo "rectangular" or "hexagonal" and
// toroidal, read by the same rules as every face's options (a toroidal
// hexagonal map has an even number of rows). Messages name R's arguments.
MapTopology topologyNamed(const std::string& topo, bool toroidal, int rows) {
    KindOptionWords words;
    words.topo = topo;
    words.toroidal = toroidal;
    return newMapTopology(parseKindOptions(words, ""), rows, "");
}

Rcpp::List mapTopologyList(const MapTopology& topology) {
    return Rcpp::List::create(Rcpp::Named("topo") = std::string(gridName(topology.grid)),
                              Rcpp::Named("toroidal") = topology.toroidal);
}

// som_train's kind arguments as the words of the kind options: `topo` and
// `radius` NULL when not given, `toroidal` NA when not given.
struct KindArguments {
    KindChoice choice;
    std::optional<bool> toroidal;
};

KindArguments kindArgumentsOf(const Rcpp::List& kind) {
    KindOptionWords words;
    if (!Rf_isNull(kind["topo"])) words.topo = Rcpp::as<std::string>(kind["topo"]);
    const int toroidal = Rcpp::as<Rcpp::LogicalVector>(kind["toroidal"])[0];
    words.toroidal = toroidal == TRUE;
    words.neighbourhood = Rcpp::as<std::string>(kind["neighbourhood"]);
    words.neighbourhoodSpelling = Rcpp::as<std::string>(kind["neighbourhood_spelling"]);
    if (!Rf_isNull(kind["radius"])) words.radius = Rcpp::as<std::string>(kind["radius"]);
    words.alpha = Rcpp::as<std::string>(kind["alpha"]);
    KindArguments arguments{parseKindOptions(words, ""), std::nullopt};
    if (toroidal != NA_LOGICAL) arguments.toroidal = toroidal == TRUE;
    return arguments;
}

// The topology of the map that trains: that of `init` for a map given to
// start from (the arguments must agree with it), else the one asked for.
MapTopology trainedTopology(const KindArguments& arguments, const Rcpp::Nullable<Rcpp::List>& given, int rows) {
    if (given.isNull()) return newMapTopology(arguments.choice, rows, "");
    const Rcpp::List words(given);
    const MapTopology map =
        topologyNamed(Rcpp::as<std::string>(words["topo"]), Rcpp::as<bool>(words["toroidal"]), rows);
    requireTopologyAgrees(arguments.choice, map, "init", "");
    if (arguments.toroidal == false && map.toroidal)
        Rcpp::stop("init: a toroidal map, but toroidal asks for a flat one");
    return map;
}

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

// The topology som_train's map has (as trainMap finds it), found before the
// initial map is made so that the arguments' errors come first.
// [[Rcpp::export(.trained_topology)]]
Rcpp::List checkedTopology(int rows, Rcpp::Nullable<Rcpp::List> given, Rcpp::List kind) {
    return callLibrary([&] { return mapTopologyList(trainedTopology(kindArgumentsOf(kind), given, rows)); });
}

// Trains the map `codes` on the records of `data`, as somtrain does with
// NumberOfIteration = iterations and Beta = beta, in the kind of `kind` (as
// somtool train's kind options): on the topology of `given` (the initial
// map's, for a map given to start from; NULL for a new map). R's interrupt
// (Ctrl-C) is looked for at the end of every iteration and ends the
// training there. The trained weights, with the map's topology.
// [[Rcpp::export(.train_map)]]
Rcpp::List trainMap(Rcpp::NumericMatrix codes, int rows, int cols, Rcpp::Nullable<Rcpp::List> given,
                    Rcpp::List kind, Rcpp::NumericMatrix data, int iterations, int beta, int threads) {
    return callLibrary([&] {
        const KindArguments arguments = kindArgumentsOf(kind);
        const MapTopology topology = trainedTopology(arguments, given, rows);
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold(threads);
        PlainKindAtEnd plainAfterwards;
        TrainingSetOf trainingSet(records);
        RunSettings settings = settingsForMaps(codes.ncol());
        settings.iterations = iterations;
        settings.beta = beta;
        loadMap(settings, rows, cols, codes, topology);
        useTrainingKind(trainingKindFor(arguments.choice, MapGrid{rows, cols, topology}));
        trainingSet.install();
        for (int t = 0; t < iterations; ++t) {
            calculateChange(t);
            changeWeight(t);
            Rcpp::checkUserInterrupt();
        }
        const TrainingKind& trained = trainingKind();
        Rcpp::List result = mapTopologyList(topology);
        result["codes"] = savedMap();
        result["neighbourhood"] = std::string(neighbourhoodName(trained.neighbourhood));
        result["radius"] = trained.schedule == RadiusSchedule::linear
                               ? Rcpp::NumericVector::create(trained.startRadius, trained.endRadius)
                               : Rcpp::NumericVector();
        result["alpha"] = trained.rate == LearningRate::mean ? "1" : "falling";
        return result;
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
        Rcpp::List read = mapTopologyList(shape.topology);
        read["rows"] = shape.rows;
        read["cols"] = shape.columns;
        read["codes"] = savedMap();
        return read;
    });
}

// [[Rcpp::export(.write_map)]]
void writeMap(std::string path, Rcpp::NumericMatrix codes, int rows, int cols, std::string topo, bool toroidal, int dataInLine) {
    callLibrary([&] {
        LibraryHold hold;
        RunSettings settings = settingsForMaps(codes.ncol());
        settings.dataInLine = dataInLine;
        loadMap(settings, rows, cols, codes, topologyNamed(topo, toroidal, rows));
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
Rcpp::List winners(Rcpp::NumericMatrix codes, int rows, int cols, std::string topo, bool toroidal, Rcpp::NumericMatrix data) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes, topologyNamed(topo, toroidal, rows));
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
Rcpp::NumericVector quality(Rcpp::NumericMatrix codes, int rows, int cols, std::string topo, bool toroidal, Rcpp::NumericMatrix data, int adjacency) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes, topologyNamed(topo, toroidal, rows));
        const MapQuality measured = measureQuality(records.data(), records.size(), {},
                                                   adjacency == 8 ? Adjacency::box : Adjacency::rowOrColumn);
        return Rcpp::NumericVector::create(measured.quantizationError, measured.topographicError);
    });
}

// [[Rcpp::export(.umatrix)]]
Rcpp::NumericVector umatrixValues(Rcpp::NumericMatrix codes, int rows, int cols, std::string topo, bool toroidal) {
    return callLibrary([&] {
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes, topologyNamed(topo, toroidal, rows));
        const std::vector<double> values = uMatrix();
        return Rcpp::NumericVector(values.begin(), values.end());
    });
}

// [[Rcpp::export(.hits)]]
Rcpp::NumericVector hitValues(Rcpp::NumericMatrix codes, int rows, int cols, std::string topo, bool toroidal, Rcpp::NumericMatrix data) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(data, storage);
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes, topologyNamed(topo, toroidal, rows));
        const std::vector<long long> counts = hitCounts(records.data(), records.size());
        return Rcpp::NumericVector(counts.begin(), counts.end());
    });
}

// Each node's majority label among the training records (labels as text, ""
// for none), as an index into the distinct labels in the order they first
// appear (from 1; NA for a node without one), with those labels.
// [[Rcpp::export(.node_labels)]]
Rcpp::List nodeLabels(Rcpp::NumericMatrix codes, int rows, int cols, std::string topo, bool toroidal, Rcpp::NumericMatrix training,
                      std::vector<std::string> labels) {
    return callLibrary([&] {
        std::vector<double> storage;
        std::vector<double*> records = recordRows(training, storage);
        LibraryHold hold;
        loadMap(settingsForMaps(codes.ncol()), rows, cols, codes, topologyNamed(topo, toroidal, rows));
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
