/*
 * Backs a Python map object with a numpy array of weights and runs each job on it through a
 * trainer library that holds one map at a time. A method first checks and converts its Python
 * arguments with the GIL held. It then lets the GIL go, takes a LibraryHold, applies settings,
 * loads or builds the map in the library's store and copies results out as plain C++ values.
 * Python objects are made from these once the GIL is back. The GIL is released before the hold is
 * taken, because a training thread can ask for the GIL while it holds the library.
 */
#include "map_object.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "file_replacement.h"
#include "map_access.h"
#include "map_files.h"
#include "map_grid.h"
#include "map_kind.h"
#include "maps/file_access.h"
#include "maps/initial_maps.h"
#include "maps/kind_options.h"
#include "maps/map_measures.h"
#include "maps/node_labels.h"
#include "maps/run_settings.h"
#include "python_errors.h"
#include "text_input.h"
#include "training.h"

namespace py = pybind11;

// os.fsdecode accepts str, bytes and os.PathLike and raises TypeError for anything else. It runs
// Python code, so read() and write() resolve the path before they let the GIL go.
std::string pathOf(py::handle path) {
    const py::str name = py::module_::import("os").attr("fsdecode")(path);
    std::string text = name;
    // The system would read the name only up to the NUL: another file.
    if (text.find('\0') != std::string::npos)
        throw py::value_error("the path " + std::string(py::repr(name)) +
                              " holds a NUL character, which no file name can");
    return text;
}

// The 32-bit range is checked before the lower bound, so the final cast loses nothing. With lowest
// 0, a value of 3000000000 fails the first check and -1 fails the second. A caller that passes
// INT_MIN as lowest, as train() does for beta, switches the second check off.
int libraryInteger(long long value, const char* name, long long lowest) {
    if (value > INT_MAX || value < INT_MIN)
        throw py::value_error(std::string(name) + " is " + std::to_string(value) +
                              ", outside the 32-bit integer range");
    if (value < lowest)
        throw py::value_error(std::string(name) + " is " + std::to_string(value) + "; it must be " +
                              std::to_string(lowest) + " or more");
    return static_cast<int>(value);
}

// Converts to float64, checks the shape, copies if the layout does not serve, then builds one
// pointer per record. A negative dimension accepts records of any width, which is how a new map
// takes its dimension from its data.
RecordArray recordsOf(py::object data, long long dimension, const char* what) {
    py::module_ numpy = py::module_::import("numpy");
    // asarray hands back the same array when it is already float64, so the row pointers may lead
    // straight into the caller's memory.
    py::array array = numpy.attr("asarray")(data, py::arg("dtype") = numpy.attr("float64"));
    const std::string name(what);
    if (array.ndim() != 2)
        throw py::value_error(name + " must be a 2-D array of records x components; it has " +
                              std::to_string(array.ndim()) + " dimensions");
    if (dimension >= 0 && array.shape(1) != dimension)
        throw py::value_error(name + " has " + std::to_string(array.shape(1)) +
                              " components per record; the map has " + std::to_string(dimension));
    if (array.shape(1) > INT_MAX)
        throw py::value_error(name + " has " + std::to_string(array.shape(1)) +
                              " components per record, more than 2147483647");
    // The winner counts are 32-bit.
    if (array.shape(0) > INT_MAX) throw py::value_error(name + ": the training set exceeds 2147483647 records");
    // The library reads each record as components next to each other in
    // memory; the records themselves may lie anywhere.
    auto servesAsIs = [](const py::array& a) {
        // The step between components matters only when there are two or more. For a float64 array
        // of 3 columns, a[::2] has a component stride of 8 and a row stride of 48 and is used in
        // place; the transpose of a C-ordered 5 x 3 array has a component stride of 24 and is
        // copied.
        const bool componentsAdjacent = a.shape(1) <= 1 || a.strides(1) == static_cast<py::ssize_t>(sizeof(double));
        // When both the start and the row stride are multiples of the alignment, every row start
        // is aligned too. Where double aligns to 8, a row stride of 20 would put the second row
        // off it and forces the copy.
        const bool aligned = reinterpret_cast<std::uintptr_t>(a.data()) % alignof(double) == 0 &&
                             a.strides(0) % static_cast<py::ssize_t>(alignof(double)) == 0;
        return componentsAdjacent && aligned;
    };
    // (ascontiguousarray would keep contiguous storage that is misaligned.)
    if (!servesAsIs(array)) array = numpy.attr("array")(array, py::arg("order") = "C", py::arg("copy") = true);
    RecordArray records{array, RecordRows(static_cast<std::size_t>(array.shape(0)))};
    // data() accepts a read-only array, where mutable_data() would throw.
    char* first = static_cast<char*>(const_cast<void*>(array.data()));
    // The row stride can be negative: a reversed view of 4 records x 2 components starts at its
    // last stored row with stride -16, and r = 3 lands 48 bytes before it. The cast of r keeps the
    // product signed.
    for (std::size_t r = 0; r < records.rows.size(); ++r)
        records.rows[r] = reinterpret_cast<double*>(first + static_cast<py::ssize_t>(r) * array.strides(0));
    return records;
}

// The vector moves to the heap without copying its elements, and the capsule becomes the array's
// base, so the storage is freed when the last array or view on it goes. The product of `shape`
// must equal values.size(); nothing here checks it.
py::array_t<double> arrayOwning(std::vector<double>&& values, std::vector<py::ssize_t> shape) {
    auto* owned = new std::vector<double>(std::move(values));
    py::capsule release(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
    return py::array_t<double>(std::move(shape), owned->data(), release);
}

namespace {

// Call this with the library held, after the map is built or loaded. It touches no Python object,
// so it can run without the GIL; the buffer must have its full size before saveMap() writes into
// it.
StoredMap takeStore() {
    StoredMap map{mapGeometry(), {}};
    map.weights.resize(map.shape.weightCount());
    saveMap(map.shape, map.weights.data());
    return map;
}

py::array_t<double> zeroWeights(const MapGeometry& shape) {
    return py::module_::import("numpy").attr("zeros")(py::make_tuple(shape.rows, shape.columns, shape.dimension));
}

// The data pointer of an empty vector may be null, so a map without weights gets its array from
// numpy instead. The shape survives: 0 x 5 x 3 stays 0 x 5 x 3.
py::array_t<double> arrayOf(StoredMap&& map) {
    if (map.shape.weightCount() == 0) return zeroWeights(map.shape);
    return arrayOwning(std::move(map.weights), {map.shape.rows, map.shape.columns, map.shape.dimension});
}

// A map may be created with 0 rows or columns, but then no record can have a winner. Methods that
// need one call this before they touch the library.
void requireNodes(const MapGeometry& shape) {
    if (shape.nodes() == 0)
        throw py::value_error("the map has no node (" + std::to_string(shape.rows) + " rows, " +
                              std::to_string(shape.columns) + " columns)");
}

// Called by qualityOf() alone, so both error measures refuse an empty data set with a ValueError.
void requireRecords(const RecordArray& records) {
    if (records.rows.empty()) throw py::value_error("data holds no record to measure the map with");
}

// The seed of the random initial map: 64 bits, as somtool's --seed.
std::uint64_t seedOf(py::object seed) {
    // A float such as 3.0 is refused even though it is whole, since it is not a Python int.
    if (PyLong_Check(seed.ptr())) {
        const unsigned long long value = PyLong_AsUnsignedLongLong(seed.ptr());
        // The all-ones value is both the error return and the valid seed 2**64 - 1; only a pending
        // Python error tells them apart. Seeds -1 and 2**64 set that error, which is cleared so
        // that the ValueError below takes its place.
        if (!(value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return value;
        PyErr_Clear();
    }
    throw py::value_error("seed must be a whole number from 0 to 2**64 - 1");
}

// Needs the GIL, so train() asks once before releasing it and keeps the answer for the whole run.
bool onMainThread() {
    py::module_ threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

}  // namespace

// data_ is taken from weights_, which works because the members are declared, and so initialised,
// in the order shape_, weights_, data_. The implicit copy constructor shares the numpy array
// between both maps; copy() gives separate weights.
SomMap::SomMap(const MapGeometry& shape, py::array_t<double> weights)
    : shape_(shape), weights_(std::move(weights)), data_(static_cast<double*>(weights_.request().ptr)) {}

SomMap::SomMap(const MapGeometry& shape) : SomMap(shape, zeroWeights(shape)) {}

// Makes a numpy array, so it must run with the GIL held. The geometry is copied first and does not
// depend on what is left of `map` after its weights move out.
SomMap SomMap::fromStored(StoredMap&& map) {
    const MapGeometry shape = map.shape;
    return SomMap(shape, arrayOf(std::move(map)));
}

// Zero is allowed for each size, so a map without nodes or weights can exist; random() and
// linear() ask for at least 1 row and column.
SomMap::SomMap(long long rows, long long columns, long long dimension, const MapTopology& topology)
    : SomMap(MapGeometry{libraryInteger(rows, "rows", 0), libraryInteger(columns, "cols", 0),
                         libraryInteger(dimension, "dimension", 0), topology}) {}

// The keywords go through the same parser as the kind options, so the accepted words stay in one
// place. Rows may arrive here unchecked, as from fromState(), and are clamped only to fit an int:
// 5000000000 becomes INT_MAX and -3 becomes 0. The constructor's own range check then reports the
// real value.
MapTopology topologyOf(const std::string& topo, bool toroidal, long long rows) {
    KindOptionWords words;
    words.topo = topo;
    words.toroidal = toroidal;
    return newMapTopology(parseKindOptions(words, ""), static_cast<int>(std::clamp<long long>(rows, 0, INT_MAX)), "");
}

namespace {

// A map that `build` makes in the store from the records of `data`.
template <typename Build>
SomMap initialMap(py::object data, const MapTopology& topology, Build&& build) {
    // `records` lives until after the GIL is back, so its array stays referenced while the library
    // reads through the raw pointers, and the reference is dropped with the GIL held.
    RecordArray records = recordsOf(data, -1, "data");
    // The cast cannot overflow, since recordsOf() refuses more than INT_MAX components.
    const int dimension = static_cast<int>(records.array.shape(1));
    StoredMap map;
    {
        py::gil_scoped_release released;
        map = callLibrary([&] {
            LibraryHold hold;
            applyRunSettings(settingsForMaps(dimension));
            build(records.rows.data(), records.rows.size());
            // The topology is set after the map is built and before takeStore(), which reads the
            // geometry back for the new SomMap.
            useMapTopology(topology);
            return takeStore();
        });
    }
    return SomMap::fromStored(std::move(map));
}

}  // namespace

// Sizes and seed are checked before `data` is converted. The lambda refers to locals of this call,
// which is sound because initialMap() runs it before returning.
SomMap SomMap::random(long long rows, long long columns, py::object data, py::object seed, const std::string& topo,
                      bool toroidal) {
    const int r = libraryInteger(rows, "rows", 1);
    const int c = libraryInteger(columns, "cols", 1);
    const std::uint64_t drawnFrom = seedOf(seed);
    return initialMap(data, topologyOf(topo, toroidal, r), [&](const double* const* records, std::size_t count) {
        makeRandomMap(r, c, drawnFrom, records, count);
    });
}

// Takes the same route as random(), without a seed: the starting map is computed from the records
// and the two sizes.
SomMap SomMap::linear(long long rows, long long columns, py::object data, const std::string& topo, bool toroidal) {
    const int r = libraryInteger(rows, "rows", 1);
    const int c = libraryInteger(columns, "cols", 1);
    return initialMap(data, topologyOf(topo, toroidal, r), [&](const double* const* records, std::size_t count) {
        makeLinearMap(r, c, records, count);
    });
}

// The settings need the dimension before the map is loaded. If the caller gives none, -1 marks
// that, and the file is read first to find its dimension and then again by loadMapFile().
SomMap SomMap::read(py::object pathGiven, std::optional<long long> dimension) {
    const std::string path = pathOf(pathGiven);
    const int given = dimension ? libraryInteger(*dimension, "dimension", 0) : -1;
    StoredMap map;
    {
        py::gil_scoped_release released;
        map = callLibrary([&] {
            LibraryHold hold;
            applyRunSettings(settingsForMaps(given >= 0 ? given : mapTextDimension(readTextFile(path))));
            loadMapFile(path);
            return takeStore();
        });
    }
    return fromStored(std::move(map));
}

void SomMap::write(py::object pathGiven, std::optional<long long> dataInLine) const {
    const std::string path = pathOf(pathGiven);
    // By default a line holds as many values as a node has components, 3 for a map of dimension 3.
    // A map of dimension 0 gets 1, the lowest value an explicit data_in_line may have.
    const int perLine = dataInLine ? libraryInteger(*dataInLine, "data_in_line", 1) : std::max(shape_.dimension, 1);
    py::gil_scoped_release released;
    callLibrary([&] {
        LibraryHold hold;
        // The line length has to be in the settings before loadMap() receives them, ahead of the
        // formatting.
        RunSettings settings = settingsForMaps(shape_.dimension);
        settings.dataInLine = perLine;
        loadMap(settings, shape_, data_);
        writeOutputFile(path.c_str(), formatMapPieces(-1));
    });
}

namespace {

// The keywords of train() as the words of the kind options, named without
// the dashes of a command line.
KindChoice kindChoiceOf(const SomMap::TrainingKeywords& keywords, const MapTopology& map) {
    // Turns Python values into option text so that one parser judges both forms. Text given for
    // radius or alpha passes through unchanged, and numbers are written out as text first.
    KindOptionWords words;
    words.topo = keywords.topo;
    words.toroidal = keywords.toroidal.value_or(false);
    words.neighbourhood = keywords.neighbourhood;
    const py::object& radius = keywords.radius;
    if (py::isinstance<py::str>(radius)) {
        words.radius = radius.cast<std::string>();
    } else if (py::isinstance<py::tuple>(radius) || py::isinstance<py::list>(radius)) {
        const py::sequence pair = radius.cast<py::sequence>();
        if (py::len(pair) != 2) throw py::value_error("radius: expected 'auto', R0 or (R0, R1)");
        // Each half goes through float and its repr, which reads back as the same double: (5, 1)
        // becomes "5.0,1.0". A value that float() cannot take raises Python's own error here.
        words.radius = py::repr(py::float_(pair[0])).cast<std::string>() + "," +
                       py::repr(py::float_(pair[1])).cast<std::string>();
    } else if (!radius.is_none()) {
        words.radius = py::repr(py::float_(radius)).cast<std::string>();
    }
    const py::object& alpha = keywords.alpha;
    // A number equal to 1 is written "1", so 1 and 1.0 give the same word; others use their str,
    // 0.5 giving "0.5".
    if (py::isinstance<py::str>(alpha)) words.alpha = alpha.cast<std::string>();
    else if (!alpha.is_none()) words.alpha = py::float_(alpha).cast<double>() == 1.0 ? "1" : py::str(alpha).cast<std::string>();
    const KindChoice choice = parseKindOptions(words, "");
    requireTopologyAgrees(choice, map, "the map", "");
    // To the parser, a toroidal keyword left out and an explicit False are both false. Comparing
    // the optional itself separates them: it equals false only when False was given, so leaving it
    // out still trains a toroidal map.
    if (keywords.toroidal == false && map.toroidal)
        throw py::value_error("the map: a toroidal map, but toroidal asks for a flat one");
    return choice;
}

}  // namespace

// Trains in the library's store and copies the weights back into this map's own array. Arguments
// are all checked before the library is taken, so a bad one leaves the weights as they were. With
// a progress callback the array is brought up to date after every iteration; without one, at the
// end or on an interrupt.
void SomMap::train(py::object data, long long iterations, long long beta, std::optional<long long> threads,
                   py::object progress, const TrainingKeywords& keywords) {
    RecordArray records = recordsOf(data, shape_.dimension, "data");
    const KindChoice choice = kindChoiceOf(keywords, shape_.topology);
    const int count = libraryInteger(iterations, "iterations", 0);
    const int radius = libraryInteger(beta, "beta", INT_MIN);
    // 0 stands for threads not given; an explicit count starts at 1.
    const int threadCount = threads ? libraryInteger(*threads, "threads", 1) : 0;
    const bool reportEach = !progress.is_none();
    if (reportEach && !PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable or None");
    // Python runs signal handlers on its main thread only; there Ctrl-C is
    // looked for at the end of every iteration.
    const bool lookForSignals = onMainThread();
    const MapGeometry shape = shape_;
    double* const weights = data_;

    py::gil_scoped_release released;
    callLibrary([&] {
        LibraryHold hold(threadCount);
        TrainingSetOf trainingSet(records.rows);
        // Everything the loop needs from the library, in one place because it may have to be
        // redone after a callback. It loads from `weights`, so the iterations done so far survive
        // only if saveMap() ran before.
        auto setUp = [&] {
            RunSettings settings = settingsForMaps(shape.dimension);
            settings.iterations = count;
            settings.beta = radius;
            loadMap(settings, shape, weights);
            useTrainingKind(trainingKindFor(choice, MapGrid{shape.rows, shape.columns, shape.topology}));
            trainingSet.install();
        };
        setUp();
        for (int t = 0; t < count; ++t) {
            // The change is worked out for iteration t and then applied. t runs on from where it
            // was after a repeated setUp(), so training does not start over.
            calculateChange(t);
            changeWeight(t);
            if (reportEach) {
                // The callback sees the map as it is now and may use the
                // module itself, so the library is let go meanwhile.
                saveMap(shape, weights);
                // With the hold kept, a callback that used a map would have to wait for this very
                // thread.
                hold.release();
                // A failure in the callback is kept until the library is held again, so the
                // exception leaves the lambda with the hold in the state its destructor finds on
                // the other paths.
                std::exception_ptr failure;
                {
                    py::gil_scoped_acquire gil;
                    try {
                        // A pending Ctrl-C is raised before the callback runs, so that call is
                        // skipped. The weights were saved above and hold the iteration just
                        // finished.
                        if (lookForSignals && PyErr_CheckSignals() != 0) throw py::error_already_set();
                        // The callback counts finished iterations: with 10 iterations it gets (1,
                        // 10) first and (10, 10) last.
                        progress(t + 1, count);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                }
                // Retaken only after the GIL scope has closed. Waiting for the library with the
                // GIL held could deadlock against a thread that has the library and wants the GIL.
                hold.retake();
                if (failure) std::rethrow_exception(failure);
                // Even if nobody else used the library, the weights go back in, because the
                // callback can write to them through the array that weights() returns. If another
                // job did use it, the settings, kind and training set must be set up again as
                // well.
                if (hold.stateIsOurs()) restoreMap(shape, weights);
                else setUp();
            } else if (lookForSignals) {
                py::gil_scoped_acquire gil;
                if (PyErr_CheckSignals() != 0) {
                    // Without a callback the array still holds the weights from before training,
                    // so they are saved before the interrupt is raised; the map then keeps each
                    // finished iteration.
                    saveMap(shape, weights);
                    throw py::error_already_set();
                }
            }
        }
        saveMap(shape, weights);
        // Whatever trains next in this process starts from the plain kind.
        useTrainingKind({});
    });
}

// Loads this map into the store on every call, since any other map may have been there in between.
// The records must already have the map's dimension, which recordsOf() checks for the callers.
std::vector<int> SomMap::winnerNodes(const RecordArray& records) const {
    requireNodes(shape_);
    py::gil_scoped_release released;
    return callLibrary([&] {
        LibraryHold hold;
        loadMap(settingsForMaps(shape_.dimension), shape_, data_);
        return findWinnerNodes(records.rows.data(), records.rows.size());
    });
}

py::array SomMap::winners(py::object data, bool coordinates) const {
    RecordArray records = recordsOf(data, shape_.dimension, "data");
    const std::size_t count = records.rows.size();
    const std::vector<int> found = winnerNodes(records);
    if (!coordinates) {
        py::array_t<std::int64_t> nodes(static_cast<py::ssize_t>(count));
        std::int64_t* out = nodes.mutable_data();
        for (std::size_t r = 0; r < count; ++r) out[r] = found[r];
        return nodes;
    }
    py::array_t<std::int64_t> places({static_cast<py::ssize_t>(count), py::ssize_t{2}});
    std::int64_t* out = places.mutable_data();
    for (std::size_t r = 0; r < count; ++r) {
        // Nodes are numbered row by row, so with 5 columns node 7 is row 1, column 2. columns
        // cannot be 0 here, as winnerNodes() has refused a map without nodes.
        out[2 * r] = found[r] / shape_.columns;
        out[2 * r + 1] = found[r] % shape_.columns;
    }
    return places;
}

namespace {

// One pass yields both error figures and each public method picks its own, so asking for both
// measures the records twice. quantizationError() leaves the adjacency at its default.
MapQuality qualityOf(const MapGeometry& shape, const double* weights, RecordArray& records,
                     Adjacency adjacency = Adjacency::box) {
    requireNodes(shape);
    requireRecords(records);
    py::gil_scoped_release released;
    return callLibrary([&] {
        LibraryHold hold;
        loadMap(settingsForMaps(shape.dimension), shape, weights);
        return measureQuality(records.rows.data(), records.rows.size(), {}, adjacency);
    });
}

}  // namespace

double SomMap::quantizationError(py::object data) const {
    RecordArray records = recordsOf(data, shape_.dimension, "data");
    return qualityOf(shape_, data_, records).quantizationError;
}

double SomMap::topographicError(py::object data, long long adjacency) const {
    // Checked before the records are converted, so a wrong adjacency is reported without that
    // work.
    if (adjacency != 8 && adjacency != 4)
        throw py::value_error("adjacency must be 8 (the box around a node) or 4 (its row and column), got " +
                              std::to_string(adjacency));
    RecordArray records = recordsOf(data, shape_.dimension, "data");
    return qualityOf(shape_, data_, records, adjacency == 8 ? Adjacency::box : Adjacency::rowOrColumn)
        .topographicError;
}

py::array SomMap::umatrix() const {
    std::vector<double> values;
    {
        py::gil_scoped_release released;
        values = callLibrary([&] {
            LibraryHold hold;
            loadMap(settingsForMaps(shape_.dimension), shape_, data_);
            return uMatrix();
        });
    }
    // A map without nodes gives a 0 x 0 array whichever size is zero: 0 x 5 becomes 0 x 0. That
    // matches an empty `values`, so the copy below writes nothing.
    py::array_t<double> out({shape_.nodes() > 0 ? shape_.rows : 0, shape_.nodes() > 0 ? shape_.columns : 0});
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

// Gives a rows x columns array of how many records each node wins, filled in node order, row by
// row.
py::array SomMap::hits(py::object data) const {
    RecordArray records = recordsOf(data, shape_.dimension, "data");
    requireNodes(shape_);
    std::vector<long long> counts;
    {
        py::gil_scoped_release released;
        counts = callLibrary([&] {
            LibraryHold hold;
            loadMap(settingsForMaps(shape_.dimension), shape_, data_);
            return hitCounts(records.rows.data(), records.rows.size());
        });
    }
    py::array_t<std::int64_t> out({shape_.rows, shape_.columns});
    std::copy(counts.begin(), counts.end(), out.mutable_data());
    return out;
}

// The training records vote: each counts its label for the node that wins it. A record to predict
// then gets the majority label of its own winner. All library work is done under one hold, so
// winners and distances come from the same loaded map.
py::tuple SomMap::predict(py::object data, py::object trainingData, py::object labels) const {
    RecordArray records = recordsOf(data, shape_.dimension, "data");
    RecordArray training = recordsOf(trainingData, shape_.dimension, "training_data");
    requireNodes(shape_);
    // Labels as text, as a data file's header line holds them; None and ""
    // are no label. Each label keeps the object it first came as.
    const py::list labelList(labels);
    if (static_cast<std::size_t>(py::len(labelList)) != training.rows.size())
        throw py::value_error("labels has " + std::to_string(py::len(labelList)) + " items; training_data has " +
                              std::to_string(training.rows.size()) + " records");
    std::vector<std::string> texts;
    std::vector<py::object> firstObjects;
    std::map<std::string, std::size_t> seen;
    for (py::handle label : labelList) {
        // Labels are compared by their text, so 1 and "1" count as one label and the prediction
        // returns whichever came first.
        texts.push_back(label.is_none() ? std::string() : std::string(py::str(label)));
        // emplace() reports true only for a text not met before. Labels "a", None, "b", "a" leave
        // firstObjects with "a" at 0 and "b" at 1.
        if (!texts.back().empty() && seen.emplace(texts.back(), firstObjects.size()).second)
            firstObjects.push_back(py::reinterpret_borrow<py::object>(label));
    }
    const std::size_t count = records.rows.size();
    std::vector<int> nodes;
    std::vector<double> distances(count);
    NodeLabels tally;
    {
        py::gil_scoped_release released;
        callLibrary([&] {
            LibraryHold hold;
            loadMap(settingsForMaps(shape_.dimension), shape_, data_);
            tally = tallyNodeLabels(findWinnerNodes(training.rows.data(), training.rows.size()), texts,
                                    shape_.nodes());
            nodes = findWinnerNodes(records.rows.data(), count);
            for (std::size_t r = 0; r < count; ++r) distances[r] = distanceToNode(records.rows[r], nodes[r]);
        });
    }
    py::array_t<std::int64_t> nodeArray(static_cast<py::ssize_t>(count));
    py::list predicted;
    for (std::size_t r = 0; r < count; ++r) {
        nodeArray.mutable_data()[r] = nodes[r];
        // A negative majority means the node has no label to give, and the prediction is None.
        const int majority = tally.majority[static_cast<std::size_t>(nodes[r])];
        // Labels are numbered in the order they first appear, as firstObjects are.
        predicted.append(majority >= 0 ? firstObjects[static_cast<std::size_t>(majority)] : py::none());
    }
    return py::make_tuple(nodeArray, arrayOwning(std::move(distances), {static_cast<py::ssize_t>(count)}), predicted);
}

// Only what differs from a flat, non-hexagonal map is added to the three sizes, in the form of the
// keywords that would make it.
std::string SomMap::representation() const {
    const MapTopology& topology = shape_.topology;
    return "somtrain.Map(rows=" + std::to_string(shape_.rows) + ", cols=" + std::to_string(shape_.columns) +
           ", dimension=" + std::to_string(shape_.dimension) +
           (topology.grid == GridShape::hexagonal ? ", topo='hexagonal'" : "") +
           (topology.toroidal ? ", toroidal=True" : "") + ")";
}

namespace {

// A tuple can serve as a dict key, which labelsMap() and winMap() rely on. columns must not be 0;
// the callers get their nodes from winnerNodes(), which makes sure of it.
py::tuple placeOf(int node, int columns) {
    return py::make_tuple(node / columns, node % columns);
}

// One label a record, as many as the records.
py::list labelListOf(py::object labels, std::size_t records) {
    // str and bytes are iterable too, one character or byte at a time: "abc" with three records
    // would otherwise pass as three labels.
    if (!py::isinstance<py::iterable>(labels) || py::isinstance<py::str>(labels) ||
        py::isinstance<py::bytes>(labels))
        throw py::type_error("labels must be a sequence of labels, one a record; got " +
                             std::string(py::str(py::type::of(labels).attr("__name__"))));
    // An iterator such as a generator is drawn out into a list here, so it can be counted and then
    // indexed.
    py::list list(labels);
    if (static_cast<std::size_t>(py::len(list)) != records)
        throw py::value_error("labels has " + std::to_string(py::len(list)) + " items; data has " +
                              std::to_string(records) + " records");
    return list;
}

}  // namespace

// Treats the record as a data set of one row, so it takes the same path as winners(). The shape is
// checked first so the messages speak of one record and not of a 2-D array.
py::tuple SomMap::winner(py::object record) const {
    py::module_ numpy = py::module_::import("numpy");
    const py::array vector = numpy.attr("asarray")(record, py::arg("dtype") = numpy.attr("float64"));
    if (vector.ndim() != 1)
        throw py::value_error("record must be a 1-D array of one record's components; it has " +
                              std::to_string(vector.ndim()) + " dimensions (winners() takes many records)");
    if (vector.shape(0) != shape_.dimension)
        throw py::value_error("record has " + std::to_string(vector.shape(0)) + " components; the map has " +
                              std::to_string(shape_.dimension));
    const RecordArray records = recordsOf(vector.attr("reshape")(1, -1), shape_.dimension, "record");
    return placeOf(winnerNodes(records)[0], shape_.columns);
}

// 'max' and 'mean' both leave toMaximum true and give the same result; None returns the U-matrix
// unscaled.
py::array SomMap::distanceMap(py::object scaling) const {
    bool toMaximum = true;
    if (scaling.is_none()) {
        toMaximum = false;
    } else if (!py::isinstance<py::str>(scaling)) {
        throw py::type_error("scaling must be 'max', 'mean' or None");
    } else {
        const std::string name = py::str(scaling);
        if (name == "sum")
            throw py::value_error("scaling='sum' is not offered: each node's value is the mean of its distances "
                                  "to the nodes above, left of, right of and below it; use 'max' (or 'mean', "
                                  "the same) for those means divided by their maximum, or None for the means");
        if (name != "max" && name != "mean")
            throw py::value_error("scaling must be 'max', 'mean' or None, got " + std::string(py::repr(scaling)));
    }
    py::array_t<double> values = umatrix();
    if (!toMaximum || values.size() == 0) return values;
    // Scaling in place is possible because umatrix() returns a new array each time and not the
    // map's storage. Values 0.5, 2 and 1 become 0.25, 1 and 0.5.
    double* v = values.mutable_data();
    double highest = 0.0;
    for (py::ssize_t n = 0; n < values.size(); ++n) highest = std::max(highest, v[n]);
    // A map of equal weights everywhere stays all 0 rather than 0 / 0.
    if (highest > 0.0)
        for (py::ssize_t n = 0; n < values.size(); ++n) v[n] = v[n] / highest;
    return values;
}

// With 5 columns, winners 7, 2, 7 and labels "a", "b", "a" give (1, 2) a Counter of "a" twice and
// (0, 2) one of "b" once. Nodes that win no record have no key, and labels must be hashable for
// Counter.
py::dict SomMap::labelsMap(py::object data, py::object labels) const {
    const RecordArray records = recordsOf(data, shape_.dimension, "data");
    const py::list labelList = labelListOf(labels, records.rows.size());
    const std::vector<int> nodes = winnerNodes(records);
    // Each node's labels in record order, then counted: the nodes in the
    // order their first record comes.
    py::dict won;
    for (std::size_t r = 0; r < nodes.size(); ++r) {
        const py::tuple place = placeOf(nodes[r], shape_.columns);
        if (!won.contains(place)) won[place] = py::list();
        // The cast yields another reference to the list stored in the dict, so the append changes
        // that list and not a copy.
        won[place].cast<py::list>().append(labelList[r]);
    }
    const py::object counter = py::module_::import("collections").attr("Counter");
    py::dict counted;
    for (auto [place, list] : won) counted[place] = counter(list);
    return counted;
}

py::dict SomMap::winMap(py::object data, bool returnIndices) const {
    const RecordArray records = recordsOf(data, shape_.dimension, "data");
    const std::vector<int> nodes = winnerNodes(records);
    py::dict won;
    for (std::size_t r = 0; r < nodes.size(); ++r) {
        const py::tuple place = placeOf(nodes[r], shape_.columns);
        if (!won.contains(place)) won[place] = py::list();
        // Indexing the 2-D array by one integer gives a view of that row. When recordsOf() made no
        // copy, the items share memory with the caller's data.
        py::object item = returnIndices ? py::object(py::int_(r)) : records.array[py::int_(r)];
        won[place].cast<py::list>().append(item);
    }
    return won;
}

// Replaces each record by the weights of its winner, copied into a new array, so changing the
// result leaves the map alone.
py::array SomMap::quantization(py::object data) const {
    const RecordArray records = recordsOf(data, shape_.dimension, "data");
    const std::vector<int> nodes = winnerNodes(records);
    const std::size_t dimension = static_cast<std::size_t>(shape_.dimension);
    std::vector<double> values(nodes.size() * dimension);
    for (std::size_t r = 0; r < nodes.size(); ++r) {
        // A node's weights lie together: with dimension 3, node 7 starts at offset 21. The product
        // is formed in size_t, so a large map does not overflow an int.
        const double* node = data_ + static_cast<std::size_t>(nodes[r]) * dimension;
        std::copy(node, node + dimension, values.begin() + static_cast<std::ptrdiff_t>(r * dimension));
    }
    return arrayOwning(std::move(values),
                       {static_cast<py::ssize_t>(nodes.size()), static_cast<py::ssize_t>(dimension)});
}

// The weights come from a copy, so later training does not alter a state already taken. A plain
// topology is left out, which gives the four-item form that fromState() also accepts.
py::tuple SomMap::state() const {
    if (shape_.topology.isPlain())
        return py::make_tuple(shape_.rows, shape_.columns, shape_.dimension, copy().weights_);
    return py::make_tuple(shape_.rows, shape_.columns, shape_.dimension, copy().weights_, topo(), toroidal());
}

SomMap SomMap::fromState(const py::tuple& state) {
    // A plain map's state has four items, as before maps had topologies.
    if (py::len(state) != 4 && py::len(state) != 6)
        throw py::value_error("a map's state is (rows, cols, dimension, weights[, topo, toroidal])");
    const MapTopology topology = py::len(state) == 6
                                     ? topologyOf(state[4].cast<std::string>(), state[5].cast<bool>(),
                                                  state[0].cast<long long>())
                                     : MapTopology{};
    // The constructor checks the sizes and makes a zero map first; the weights given are then
    // compared with the sizes it accepted.
    SomMap map(state[0].cast<long long>(), state[1].cast<long long>(), state[2].cast<long long>(), topology);
    const py::array_t<double> given = py::module_::import("numpy").attr("asarray")(state[3], "float64");
    const std::vector<py::ssize_t> expected{map.shape_.rows, map.shape_.columns, map.shape_.dimension};
    // The number of dimensions is tested first, since the comparison reads three entries of
    // given.shape().
    if (given.ndim() != 3 || !std::equal(expected.begin(), expected.end(), given.shape()))
        throw py::value_error("a map's state holds weights of another shape than rows x cols x dimension");
    // Assigning through the ellipsis copies the values into the array the map already owns.
    // Replacing weights_ instead would leave data_ pointing at the old storage and share the
    // state's array.
    map.weights_.attr("__setitem__")(py::ellipsis(), given);
    return map;
}

// Starts from a zero map of the same geometry and copies the weights as raw doubles, so both maps
// have their own array.
SomMap SomMap::copy() const {
    SomMap map(shape_);  // the topology too
    std::copy(data_, data_ + shape_.weightCount(), map.data_);
    return map;
}
