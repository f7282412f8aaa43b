// The Python module `somtrain`: maps trained by the trainer's own library on
// numpy arrays, with the same bytes as the command line.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "data_files.h"
#include "maps/library_hold.h"
#include "training_set_loader.h"
#include "map_object.h"
#include "maps/record_labels.h"
#include "maps/run_settings.h"
#include "parameters.h"
#include "python_errors.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// One path, or a sequence of them, as the strings the library opens.
std::vector<std::string> pathsOf(py::handle paths) {
    // A str is itself iterable, so without this test "a.dat" would be taken as five paths of one
    // character each. bytes would yield integers, and an object with __fspath__, such as a
    // pathlib.Path, need not be iterable at all.
    if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths) || py::hasattr(paths, "__fspath__"))
        return {pathOf(paths)};
    // Any other iterable is walked once, so a generator works too. Its order is kept, and with it
    // the order of the records and labels that readData returns. An object that cannot be iterated
    // raises Python's TypeError from py::iter.
    std::vector<std::string> list;
    for (py::handle path : py::iter(paths)) list.push_back(pathOf(path));
    return list;
}

// Frees the records the loader handed out, however the loading ends.
struct ReleasedAtEnd {
    ~ReleasedAtEnd() { releaseRecords(); }
};

// Works in three stages: the Python arguments become plain C++ values while the GIL is held, the
// files are read and copied with it released, and the numpy array is made once it is held again. A
// new step must go into the stage that fits whether it touches Python objects.
py::object readData(py::object paths, long long dimension, std::optional<long long> dataInLine,
                    std::optional<long long> lines, std::optional<long long> maxRecords, bool withLabels) {
    const std::vector<std::string> files = pathsOf(paths);
    const int components = libraryInteger(dimension, "dimension", 0);
    // Without data_in_line a record is taken to have all its components on one line. The max keeps
    // the divisor of the next line at 1 or more when the dimension is 0.
    const int perLine = dataInLine ? libraryInteger(*dataInLine, "data_in_line", 1) : std::max(components, 1);
    // The default is a whole-number division, so a remainder is dropped: dimension 10 with
    // data_in_line 4 gives 2 lines, a reach of 8, which the check below lets through.
    const int lineCount = lines ? libraryInteger(*lines, "lines", 0) : components / perLine;
    // INT_MAX stands for no limit. The limit counts the records of one file, not of all the files
    // together.
    const int most = maxRecords ? libraryInteger(*maxRecords, "max_records", 0) : INT_MAX;
    const long long reach = static_cast<long long>(lineCount) * perLine;
    if (reach > components)
        throw py::value_error("lines (" + std::to_string(lineCount) + ") times data_in_line (" +
                              std::to_string(perLine) + ") is " + std::to_string(reach) + ", more than dimension (" +
                              std::to_string(components) + ")");
    // These three outlive the block below: they are filled without the GIL, so they are plain C++
    // values, and become Python objects only after it.
    std::vector<double> values;
    std::vector<std::string> labels;
    std::size_t total = 0;
    {
        // The GIL goes before the library's lock is waited for. A thread waiting with the GIL held
        // would stop every other Python thread, and if the lock's holder then needed the GIL,
        // neither could go on. No Python object may be touched until this block closes; the
        // destructor takes the GIL back on an exception too.
        py::gil_scoped_release released;
        // An exception may leave the lambda although the GIL is released: what callLibrary makes
        // of a library failure is a C++ object, and the Python exception is set from it only after
        // it has left readData.
        callLibrary([&] {
            // The hold is declared before the release guard because destructors run in reverse
            // order: the records are freed while the lock is still held. The other way round,
            // another thread could already be using the library's shared state when
            // releaseRecords() runs.
            LibraryHold hold;
            ReleasedAtEnd release;
            // The slots point at records that the guard above frees when the lambda ends, so
            // whatever is to be kept has to be copied out before then.
            const LoadedRecords loaded =
                loadRecordFiles(files, RecordLayout{components, perLine, lineCount, most});
            // Summed as std::size_t, since each file's count fits an int but the sum over many
            // files need not.
            for (int count : loaded.counts) total += static_cast<std::size_t>(count);
            // One block for all files, so the array needs no joining afterwards. When the storage
            // cannot be had, the std::bad_alloc leaves callLibrary as a memory RunError and
            // reaches Python as MemoryError.
            values.resize(total * static_cast<std::size_t>(components));
            // This pointer runs on across the files and is not reset for each one. With files of 3
            // and 2 records and dimension 4, values holds 20 doubles and the second file's first
            // record starts at index 12. A file without records adds nothing.
            double* out = values.data();
            for (std::size_t f = 0; f < files.size(); ++f)
                for (int r = 0; r < loaded.counts[f]; ++r, out += components)
                    std::copy(loaded.slots[f][r], loaded.slots[f][r] + components, out);
            // The labels are a second pass over the files, under the same hold. It is given the
            // counts of the first pass, so that the labels can be matched to the records just
            // loaded.
            if (withLabels) labels = recordLabelsOf(files, loaded.counts, lineCount);
        });
    }
    // The GIL is held again here. The shape comes from total and components rather than from the
    // vector, so files without records still give an array of 0 rows with the right number of
    // columns.
    py::array records =
        arrayOwning(std::move(values), {static_cast<py::ssize_t>(total), static_cast<py::ssize_t>(components)});
    if (!withLabels) return records;
    // The cast makes a Python list of str and decodes each label as UTF-8, so bytes that are not
    // valid UTF-8 raise an exception here.
    return py::make_tuple(records, py::cast(labels));
}

// The parameter file is read into the library's own settings, which are then fetched as a
// snapshot. The call therefore also changes those process-wide settings.
py::dict parametersOf(py::object pathGiven) {
    const std::string path = pathOf(pathGiven);
    // Plain ints, since they are filled while the GIL is released; the dict is built from them
    // afterwards.
    int values[7] = {};
    {
        py::gil_scoped_release released;
        callLibrary([&] {
            // One hold spans both the reading and the fetching. If it were given up in between,
            // another thread's operation could replace the settings and this call would return
            // that thread's values.
            LibraryHold hold;
            readParameterFile(path.c_str());
            const RunSettings read = currentRunSettings();
            // The position is the only link between a value and its name: index 3 is maxData here
            // and "MaxNumberOfData" in the names below. A new parameter needs the same place in
            // both lists, and every 7 in this function raised.
            const int inOrder[7] = {read.dimension, read.dataInLine, read.lines, read.maxData,
                                    read.iterations, read.maxMapSize, read.beta};
            std::copy(inOrder, inOrder + 7, values);
        });
    }
    const char* names[7] = {"DIMENSION", "NumberOfDataInLine", "NumberOfLines", "MaxNumberOfData",
                            "NumberOfIteration", "MaxMapSize", "Beta"};
    // A dict keeps its insertion order, so Python sees the parameters in the order of the names
    // array.
    py::dict parameters;
    for (int n = 0; n < 7; ++n) parameters[names[n]] = values[n];
    return parameters;
}

// Every call takes or gives numpy arrays: a Python that cannot import numpy
// (another interpreter than the one the module is built for, of the same
// version) is refused when it loads the module, not at its first call.
void requireNumpy() {
    try {
        // The imported module is not kept: only whether the import works matters here. Whatever
        // Python exception it raises is caught below, not just ImportError, since a numpy that is
        // present may also fail while it loads.
        py::module_::import("numpy");
    } catch (py::error_already_set& error) {
        // The caught error has already been taken out of Python's error indicator, so more Python
        // calls can be made while the message is put together. sys describes the interpreter that
        // is running, to set against the one named at build time.
        const py::module_ sys = py::module_::import("sys");
        const std::string executable = py::str(sys.attr("executable"));
        const py::object info = sys.attr("version_info");
        const std::string version =
            py::str("{}.{}.{}").format(info.attr("major"), info.attr("minor"), info.attr("micro"));
        // The two SOMTRAIN_BUILT_FOR macros must expand to string literals, because they are
        // joined to their neighbours by literal concatenation. Thrown during module
        // initialisation, this makes the import statement itself fail with ImportError.
        throw py::import_error("somtrain: this Python (" + executable + ", " + version +
                               ") cannot import numpy (" + std::string(py::str(error.value())) +
                               "), which the module needs; it was built for " SOMTRAIN_BUILT_FOR_PYTHON
                               " with numpy " SOMTRAIN_BUILT_FOR_NUMPY ": run it there, or install numpy "
                               "for this Python");
    }
}

}  // namespace

// The topology keywords of a new map.
#define TOPOLOGY_HELP                                                                                              \
    "topo='rectangular' (the default) or 'hexagonal' (rows sqrt(3)/2 apart, odd rows shifted right by half a "   \
    "node: kohonen's somgrid(topo=), MiniSom's topology=); toroidal=True wraps the map around at its edges "       \
    "(kohonen's somgrid(toroidal=TRUE); a toroidal hexagonal map has an even number of rows). The topology "      \
    "travels in the map file's size line."

PYBIND11_MODULE(somtrain, module) {
    // Comes first, so that an interpreter without numpy is refused before the translator or any
    // class is registered.
    requireNumpy();
    // Without this a RunError would lose its kind and errno on the way to Python. The translator
    // handles RunError alone; any other exception passes on to pybind11's remaining translators.
    registerErrorTranslator();
    prepareForFork();
    module.doc() =
        "Batch training of self-organizing maps on numpy arrays, by the library of the somtrain program: "
        "the same maps, to the last bit, on any number of threads.\n\n"
        "The library keeps its state in process-wide variables, so the module runs one operation at a time "
        "(a lock, taken with the GIL released): Python threads may call it at once and their operations "
        "run one after another, each on all cores.";

    // Keyword names and defaults are fixed here and not in SomMap, so changing one changes the
    // Python interface. Arguments that default to None arrive as an empty optional or as a None
    // object, which keeps "not given" apart from a value such as False. hits and
    // activation_response are bound to the same method.
    py::class_<SomMap>(module, "Map",
                      "A map of rows x cols nodes, each a weight vector of `dimension` components.\n\n"
                      "A map pickles (pickle.dumps and pickle.loads give back every weight's bytes, so the "
                      "same file from write()) and copies (copy.copy and copy.deepcopy alike give a map with "
                      "weights of its own).")
        .def(py::init([](long long rows, long long columns, long long dimension, const std::string& topo,
                         bool toroidal) {
                 // The topology is worked out before the map is constructed, so a refused topo or
                 // toroidal raises before the constructor runs. rows is passed along because a
                 // toroidal hexagonal map must have an even number of them.
                 return SomMap(rows, columns, dimension, topologyOf(topo, toroidal, rows));
             }),
             "rows"_a, "cols"_a, "dimension"_a, "topo"_a = "rectangular", "toroidal"_a = false,
             "A map of rows x cols nodes whose weights are all 0. " TOPOLOGY_HELP)
        .def_static("random", &SomMap::random, "rows"_a, "cols"_a, "data"_a, "seed"_a = 1,
                    "topo"_a = "rectangular", "toroidal"_a = false,
                    "An initial map whose every weight is drawn uniformly between the lowest and highest value of "
                    "its component over the records of `data` (records x components), as `somtool init` draws "
                    "it: one seed gives the same map everywhere. " TOPOLOGY_HELP)
        .def_static("linear", &SomMap::linear, "rows"_a, "cols"_a, "data"_a, "topo"_a = "rectangular",
                    "toroidal"_a = false,
                    "An initial map spread along the two leading principal directions of `data`, as "
                    "`somtool init --method linear` builds it. " TOPOLOGY_HELP)
        .def_static("read", &SomMap::read, "path"_a, "dimension"_a = py::none(),
                    "Reads a map file (an initial map, weight.final, or a checkpoint, whose '# t' line is "
                    "skipped). Without `dimension` the number of weights per node follows from the count of "
                    "numbers in the file.")
        .def("write", &SomMap::write, "path"_a, "data_in_line"_a = py::none(),
             "Writes the map file as somtrain writes weight.final: weights in '%lf' form, a line end after "
             "every `data_in_line`-th weight of a node (the default: all of a node's weights on one line). "
             "The file is replaced only once complete; a symbolic link is followed and the file it points to "
             "replaced, and a device or a FIFO is written in place (a full device raises OSError).")
        .def_property_readonly("weights", &SomMap::weights,
                               "The weights, a float64 array rows x cols x dimension: a view of the map's own "
                               "storage, not a copy; writing into it changes the map.")
        .def_property_readonly("rows", &SomMap::rows)
        .def_property_readonly("cols", &SomMap::columns)
        .def_property_readonly("dimension", &SomMap::dimension)
        .def_property_readonly("topo", &SomMap::topo,
                               "The map's grid, 'rectangular' or 'hexagonal', as its map file says.")
        .def_property_readonly("toroidal", &SomMap::toroidal, "Whether the map wraps around at its edges.")
        .def(
            "train",
            [](SomMap& map, py::object data, long long iterations, long long beta, std::optional<long long> threads,
               py::object progress, std::optional<std::string> topo, std::optional<bool> toroidal,
               const std::string& neighbourhood, py::object radius, py::object alpha) {
                // The braces fill train's last parameter by position, so the five values must stay
                // in the order of its members. topo and toroidal stay optional: left out, they ask
                // nothing of the map, while toroidal=False is a demand that it be flat.
                map.train(data, iterations, beta, threads, progress,
                          {topo, toroidal, neighbourhood, radius, alpha});
            },
            "data"_a, "iterations"_a, "beta"_a, "threads"_a = py::none(), "progress"_a = py::none(),
            py::kw_only(), "topo"_a = py::none(), "toroidal"_a = py::none(), "neighbourhood"_a = "box",
            "radius"_a = py::none(), "alpha"_a = "falling",
             "Trains the map on `data` (records x dimension, float64; any memory order, copied only where "
             "its layout cannot be read in place) as somtrain does with NumberOfIteration = iterations and "
             "Beta = beta. `threads`: OpenMP threads (default: the runtime's); the result does not depend on "
             "it. `progress(done, iterations)` is called after every iteration. The GIL is released while "
             "training; Ctrl-C, or an exception from `progress`, ends training at the end of an iteration, "
             "and the map then holds the weights of the iterations completed.\n\n"
             "The way of training, as `somtool train` takes it (the defaults are somtrain's, byte for byte): "
             "neighbourhood='box' (every node within the radius in rows and columns), 'bubble' (within grid "
             "distance r; kohonen's neighbourhood.fct='bubble') or 'gaussian' (weight exp(-d^2/2r^2); "
             "kohonen's 'gaussian', MiniSom's neighborhood_function='gaussian' with sigma=r); radius=None "
             "(from beta down by 1 per iteration), R0 (linearly to 0 over the run), (R0, R1) (linearly from "
             "R0 to R1; kohonen's radius=c(R0, R1), MiniSom's sigma with a linear decay) or 'auto' (from the "
             "2/3 quantile of the grid distances to 0, kohonen's default); alpha='falling' (0.6 down to 0.01) "
             "or 1 (each node takes its neighbourhood's mean: kohonen's mode='batch', MiniSom's batch "
             "training). topo= and toroidal= name the map's own topology, which they must match (a "
             "ValueError otherwise): the topology is the map's, chosen when it is made.")
        .def("winners", &SomMap::winners, "data"_a, "coordinates"_a = false,
             "The winner of each record: node numbers in row-major order (row * cols + col), or with "
             "coordinates=True an array records x 2 of rows and columns. Ties go to the first node in "
             "row-major order, as in training.")
        .def("quantization_error", &SomMap::quantizationError, "data"_a,
             "The mean Euclidean distance of a record to its winner.")
        .def("topographic_error", &SomMap::topographicError, "data"_a, "adjacency"_a = 8,
             "The share of records whose best and second-best nodes are not neighbours, as `somtool quality` "
             "counts it. adjacency=8 (the default): the neighbours are the 8 nodes around the best, the box of "
             "radius 1 of training's neighbourhood, diagonals included, as MiniSom's rectangular map counts "
             "them. adjacency=4: only the 4 nodes next to it in its row or its column, as `somtool quality "
             "--adjacency 4` and earlier versions count it. On a hexagonal map the 6 around it either way; on "
             "a toroidal map across its edges too.")
        .def("umatrix", &SomMap::umatrix,
             "For each node (rows x cols), the mean Euclidean distance of its weights to those of the nodes "
             "above, left of, right of and below it; on a hexagonal map the six around it, on a toroidal "
             "map across its edges too (each neighbour once).")
        .def("hits", &SomMap::hits, "data"_a, "For each node (rows x cols), the number of records it wins.")
        .def("predict", &SomMap::predict, "data"_a, "training_data"_a, "labels"_a,
             "New records through the trained map, as `somtool predict` puts them. `training_data` are the "
             "records the map was trained on and `labels` their labels, one per record (None or '' for none; "
             "labels are compared as their str()). Returns (nodes, distances, predicted): each record of "
             "`data`'s winner (node number row * cols + col), its Euclidean distance to it, and the label "
             "its winner carries, the most frequent label among the training records it wins, ties to the "
             "one that comes first in `labels`, given as that first item (None for a node that wins no "
             "labelled training record). For new data in the training's units, scale it first as the "
             "training was scaled (the offsets and factors of the columns file).")
        .def("winner", &SomMap::winner, "record"_a,
             "The winner of one record (a 1-D array of `dimension` components) as (row, col), as MiniSom's "
             "winner(x) gives it; ties go to the first node in row-major order, as in training. For many "
             "records at once, winners().")
        .def("distance_map", &SomMap::distanceMap, "scaling"_a = "max",
             "The U-matrix, rows x cols, as MiniSom's distance_map(): each node's mean Euclidean distance to "
             "the nodes above, left of, right of and below it (the 4 of its row and column; MiniSom's "
             "rectangular map takes the 8 around it, diagonals included); on a hexagonal map the 6 around "
             "it, as MiniSom's hexagonal map, and on a toroidal map across its edges. scaling='max' (the default; 'mean' "
             "is the same): divided by the largest value, so 0..1 as MiniSom returns it (all 0 when every "
             "weight vector is the same). scaling=None: the means themselves, as umatrix().")
        .def("labels_map", &SomMap::labelsMap, "data"_a, "labels"_a,
             "For each node that wins a record of `data`, its (row, col) -> a collections.Counter of the "
             "labels of the records it wins, as MiniSom's labels_map(data, labels): `labels` holds one label "
             "a record, each counted as given (None too). The nodes come in the order of their first record.")
        .def("win_map", &SomMap::winMap, "data"_a, "return_indices"_a = false,
             "For each node that wins a record of `data`, its (row, col) -> the list of records it wins (rows "
             "of `data` as float64), or with return_indices=True of their indices, in record order, as "
             "MiniSom's win_map(data, return_indices).")
        .def("activation_response", &SomMap::hits, "data"_a,
             "The number of records of `data` each node wins, rows x cols, as MiniSom's "
             "activation_response(data), but as whole numbers (int64) where MiniSom gives floats; the same as "
             "hits(data).")
        .def("quantization", &SomMap::quantization, "data"_a,
             "Each record's winner's weights, records x dimension, as MiniSom's quantization(data).")
        .def("__copy__", &SomMap::copy,
             "A map of its own with the same weights: training one leaves the other as it is.")
        .def("__deepcopy__", [](const SomMap& map, py::object) { return map.copy(); }, "memo"_a,
             "A map of its own with the same weights, as copy.copy gives.")
        .def(py::pickle([](const SomMap& map) { return map.state(); },
                        [](py::tuple state) { return SomMap::fromState(state); }))
        .def("__repr__", &SomMap::representation);

    // Each None reaches readData as an empty optional, and the defaults that depend on the
    // dimension are worked out there: with only dimension=4 given, data_in_line becomes 4 and
    // lines becomes 1. The labels flag changes the return type from an array to a tuple.
    module.def("read_data", &readData, "paths"_a, "dimension"_a, "data_in_line"_a = py::none(),
               "lines"_a = py::none(), "max_records"_a = py::none(), "labels"_a = false,
               "Reads data files (one path or a list) exactly as somtrain's loader reads them and returns the "
               "records, records x dimension, float64. The keywords are param.dat's DIMENSION, "
               "NumberOfDataInLine (default: dimension), NumberOfLines (default: dimension // data_in_line) "
               "and MaxNumberOfData per file (default: no limit). With labels=True it returns (records, "
               "labels): each record's label, the second of its two header lines without its line end and "
               "surrounding blanks, as somtool reads it ('' for an empty line, and for every record of a "
               "pipe, which cannot be read twice).");
    // The default path is relative, so it is looked up in the process's current working directory.
    module.def("read_parameters", &parametersOf, "path"_a = "param.dat",
               "Reads a param.dat and returns its seven values by name: DIMENSION, NumberOfDataInLine, "
               "NumberOfLines, MaxNumberOfData, NumberOfIteration, MaxMapSize, Beta.");
}
