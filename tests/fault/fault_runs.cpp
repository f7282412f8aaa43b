/*
 * Builds a small training run whose map files can be compared with and without a disturbance. The
 * constructor generates the records and two maps that differ only in their offset. prepare trains
 * once from the earlier map, so that a directory holds older map files, and soundOutputs trains
 * from the other map in such a directory and returns what is there afterwards. Both throw when the
 * trainer fails.
 */
#include "fault_runs.h"

#include <sstream>
#include <stdexcept>

#include "child_process.h"

namespace fs = std::filesystem;

MapFiles mapFilesIn(const fs::path& directory) {
    MapFiles files;
    for (const char* name : {"weight.even", "weight.odd", "weight.final"})
        if (fs::is_regular_file(directory / name)) files[name] = readFile(directory / name);
    return files;
}

namespace {

// Nodes go row by row, each with its four weights on two lines of two. With offset 5, node n = 5
// is "1 1", then "5.25 5.5" and "5.75 6".
std::string mapText(double offset) {
    std::ostringstream text;
    text << "3 4\n";
    for (int n = 0; n < 12; ++n) {
        text << n / 4 << " " << n % 4 << "\n";
        for (int k = 0; k < 4; ++k) text << offset + 0.05 * n + 0.25 * k << (k % 2 ? "\n" : " ");
    }
    return text.str();
}

}  // namespace

TwoIterationRun::TwoIterationRun() : earlierMap(mapText(5.0)), map(mapText(0.0)) {
    std::ostringstream records;
    for (int r = 0; r < 30; ++r)
        records << "record " << r << "\nh\n" << (r % 7) * 0.125 << " " << (r % 3) * 0.5 << "\n"
                << (r % 5) * 0.2 << " " << r * 0.01 << "\n";
    data = records.str();
}

fs::path TwoIterationRun::prepare(const std::string& name) const {
    const fs::path directory = scratchDirectory(name);
    writeFile(directory / "param.dat", parameterFileText(parameters));
    writeFile(directory / "data.txt", data);
    writeFile(directory / "earlier.map", earlierMap);
    writeFile(directory / "start.map", map);
    ChildSetup setup;
    setup.directory = directory;
    setup.arguments = {"data.txt"};
    setup.inputPath = "earlier.map";
    const ChildResult earlier = runTrainerChild(setup);
    // All three files must exist, or a test could not tell an old file left untouched from one
    // that was missing all along.
    if (earlier.exitStatus != 0 || mapFilesIn(directory).size() != 3)
        throw std::runtime_error("the earlier run failed: " + earlier.err);
    return directory;
}

MapFiles TwoIterationRun::soundOutputs() const {
    const fs::path directory = prepare("sound-outputs");
    ChildSetup setup;
    setup.directory = directory;
    setup.arguments = {"data.txt"};
    setup.inputPath = "start.map";
    const ChildResult run = runTrainerChild(setup);
    if (run.exitStatus != 0) throw std::runtime_error("the sound run failed: " + run.err);
    const MapFiles files = mapFilesIn(directory);
    fs::remove_all(directory);
    return files;
}
