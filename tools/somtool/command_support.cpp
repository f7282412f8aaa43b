/*
 * Turns parsed command-line arguments into checked file names, loaded data and option values for
 * the subcommands. The path helpers supply a default or refuse an empty name, and the loaders pass
 * those paths on to the readers. Wrong usage is raised as an error rather than returned, so a
 * caller can use any result directly. loadColumns compares against DIMENSION, so the parameters
 * must be loaded before it runs.
 */
#include "command_support.h"

#include <charconv>

#include "commands.h"
#include "maps/file_access.h"
#include "parameters.h"
#include "run_error.h"
#include "standard_streams.h"

int showHelp(const std::string& command) {
    writeStandardOutput(commandHelp(command));
    return 0;
}

namespace {

// The fallback applies only when the option is absent; an option given with an empty value is
// refused, not replaced by the default.
std::string fileOption(const ParsedArguments& arguments, const char* name, const char* fallback) {
    const std::string path = arguments.value(name).value_or(fallback);
    if (path.empty()) raiseError(ErrorKind::usage, std::string("--") + name + ": the file name is empty");
    return path;
}

}  // namespace

std::string paramPath(const ParsedArguments& arguments) { return fileOption(arguments, "param", "param.dat"); }

std::string mapPath(const ParsedArguments& arguments) { return fileOption(arguments, "map", "weight.final"); }

std::string outputPath(const ParsedArguments& arguments) {
    const std::string path = arguments.value("output").value_or("");
    if (arguments.has("output") && path.empty()) raiseError(ErrorKind::usage, "-o/--output: the file name is empty");
    // "-" becomes the empty path, which stands for standard output, so "-o -" and no -o at all
    // give the same result.
    return path == "-" ? "" : path;
}

void requireDataFiles(const std::string& command, const ParsedArguments& arguments) {
    if (arguments.operands.empty())
        raiseError(ErrorKind::usage, command + ": no data file given (see 'somtool " + command + " --help')");
}

void loadMapAndData(const ParsedArguments& arguments) {
    loadParameters(paramPath(arguments));
    loadMapFile(mapPath(arguments));
    requireNodes(mapPath(arguments));
    loadTrainingSet(arguments.operands);
}

// A namespace-scope const is local to its source file by default; the extern declaration in the
// header is what lets other files link to this one and to kindOptions.
const OptionDefinition columnsOption{"columns", 0, true};

std::vector<ColumnInfo> loadColumns(const ParsedArguments& arguments) {
    // Returning here keeps the empty fallback below from being reported as an empty file name.
    if (!arguments.has("columns")) return {};
    const std::string path = fileOption(arguments, "columns", "");
    std::vector<ColumnInfo> columns = readColumnTable(path);
    if (columns.size() != static_cast<std::size_t>(DIMENSION))
        raiseError(ErrorKind::input,
                   path + ": describes " + std::to_string(columns.size()) + " components; the map has " +
                       std::to_string(DIMENSION) + " (DIMENSION)");
    return columns;
}

bool originalUnitsOption(const ParsedArguments& arguments, bool allowed, const std::string& onlyFor) {
    if (!arguments.has("original-units")) return false;
    if (!allowed) raiseError(ErrorKind::usage, "--original-units: only for " + onlyFor);
    if (!arguments.has("columns"))
        raiseError(ErrorKind::usage, "--original-units: needs the columns file (--columns FILE)");
    return true;
}

// Without a precision argument, to_chars picks the shortest text that round-trips, at most 24
// characters for a double, so the buffer cannot run out. It writes no terminating NUL, hence the
// end pointer.
std::string exactNumber(double value) {
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

const std::vector<OptionDefinition> kindOptions = {{"topo", 0, true},   {"toroidal", 0, false},
                                                   {"neighbourhood", 0, true}, {"neighborhood", 0, true},
                                                   {"radius", 0, true}, {"alpha", 0, true}};

KindChoice kindChoice(const ParsedArguments& arguments) {
    KindOptionWords words;
    words.topo = arguments.value("topo");
    words.toroidal = arguments.has("toroidal");
    // The spelling given last counts, as for any option given twice.
    for (const auto& [name, value] : arguments.options) {
        // Value and spelling are overwritten together: "--neighbourhood A --neighborhood B" leaves
        // B with the second spelling. Looking up each name separately would not show which came
        // last.
        if (name == "neighbourhood" || name == "neighborhood") {
            words.neighbourhood = value;
            words.neighbourhoodSpelling = name;
        }
    }
    words.radius = arguments.value("radius");
    words.alpha = arguments.value("alpha");
    return parseKindOptions(words);
}
