// somtrain: batch training of a self-organizing map.
//
//   somtrain [DATAFILE...] < initial-map
//
// Reads param.dat, the data files and the initial map, runs NumberOfIteration
// iterations with a checkpoint (weight.even / weight.odd) after each, and
// writes weight.final. A failure ends the run with one line on standard error
// and exit status 1.
#include <string>
#include <vector>

#include "data_files.h"
#include "program_start.h"
#include "run_driver.h"
#include "table_shape.h"
#include "team_waiting.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;

namespace {

// What a failed data file may tell a newcomer: an argument such as "--help"
// is a data file to somtrain, and a table is not one.
std::string dataFileHint(const RunError& error) {
    const std::string& path = error.file();
    if (error.kind() == ErrorKind::fileOpen && !path.empty() && path[0] == '-')
        return "; somtrain takes no options: every argument is a data file (see README.md)";
    if (error.kind() == ErrorKind::inputEndsEarly && !path.empty() && tableShape(fileHead(path)).table)
        return "; the file looks like a table: somtool convert makes data files from tables";
    return "";
}

// In the working directory, the initial map on standard input.
int run(int argc, char** argv) {
    TrainingRun training;
    training.dataFiles.assign(argv + 1, argv + argc);
    training.dataFileHint = dataFileHint;
    // The defined trainer trains flat rectangular maps; a map of another
    // topology is refused rather than trained as one.
    training.initialMapTopologies = MapTopologies::refused;
    runTraining(training);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    startWithTeamWaitingDefault(argv);
    prepareProcess("somtrain");
    return runReportingErrors([&] { return run(argc, argv); });
}
