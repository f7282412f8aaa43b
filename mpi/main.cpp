// somtrain-mpi: somtrain over many processes, with the same files and bytes.
//
//   mpirun [-np N] somtrain-mpi [KIND OPTION...] [DATAFILE...] < initial-map
//
// The options of the map's kind come first (maps/kind_options.h: --topo,
// --toroidal, --neighbourhood, --radius, --alpha); every process reads the
// same ones and trains the same kind. The map's topology is its file's.
//
// Rank 0 reads param.dat and the initial map (standard input) and writes the
// checkpoints and weight.final in its working directory, as somtrain does.
// Every process reads its own share of the data files (the same paths on every
// machine) and finds the winners of its records. A failure on any process
// ends all of them with one line on standard error and exit status 1; so does
// a process that is lost or stops (liveness_watch.h).
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "data_files.h"
#include "distributed_iteration.h"
#include "liveness_watch.h"
#include "map_files.h"
#include "map_store.h"
#include "map_grid.h"
#include "map_kind.h"
#include "maps/kind_options.h"
#include "maps/run_settings.h"
#include "parameters.h"
#include "part_timing.h"
#include "program_start.h"
#include "record_share.h"
#include "run_driver.h"
#include "stage_failure.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;

namespace {

int worldRank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

void shareParameters(StageFailure& failure) {
    if (worldRank() == 0) failure.attempt(0, [] { readParameters(); });
    failure.settle();
    const RunSettings read = currentRunSettings();
    int values[7] = {read.dimension, read.dataInLine, read.lines, read.maxData,
                     read.iterations, read.maxMapSize, read.beta};
    MPI_Bcast(values, 7, MPI_INT, 0, MPI_COMM_WORLD);
    applyRunSettings({values[0], values[1], values[2], values[3], values[4], values[5], values[6]});
}

void shareInitialMap(StageFailure& failure) {
    const bool first = worldRank() == 0;
    if (first) {
        failure.attempt(0, [] { initializeWeight(stdin); });
        std::fclose(stdin);
    }
    failure.settle();
    const MapTopology read = mapTopology();
    int sizes[4] = {xSizeOfMap, ySizeOfMap, read.grid == GridShape::hexagonal, read.toroidal};
    MPI_Bcast(sizes, 4, MPI_INT, 0, MPI_COMM_WORLD);
    if (!first) {
        xSizeOfMap = sizes[0];
        ySizeOfMap = sizes[1];
        useMapTopology({sizes[2] != 0 ? GridShape::hexagonal : GridShape::rectangular, sizes[3] != 0});
        failure.attempt(0, [] { allocateMapStore(); });
    }
    failure.settle();
    const long long elements = mapNodeCount() * (DIMENSION > 0 ? DIMENSION : 0);
    constexpr long long piece = 1LL << 28;
    for (long long at = 0; at < elements; at += piece)
        MPI_Bcast(ww[0][0] + at, static_cast<int>(std::min(piece, elements - at)), MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

// Rank 0 does `work` on the map files; every process learns whether it
// worked.
template <typename Work>
void onFirst(StageFailure& failure, Work work) {
    if (worldRank() == 0) failure.attempt(0, work);
    failure.settle();
}

void run(int argc, char** argv) {
    StageFailure failure;
    std::vector<std::string> paths(argv + 1, argv + argc);
    KindChoice kind;
    failure.attempt(0, [&] { kind = parseKindOptions(takeKindOptions(paths)); });
    failure.settle();
    shareParameters(failure);
    startPartClock();
    std::vector<const double*> records = loadRecordShare(paths, failure);
    failure.settle();
    endPart(Part::load);
    shareInitialMap(failure);
    failure.attempt(0, [&] { requireTopologyAgrees(kind, mapTopology(), "standard input"); });
    failure.settle();
    useTrainingKind(trainingKindFor(kind, currentMapGrid()));
    DistributedIteration* iteration = nullptr;
    long long ownRecords = static_cast<long long>(records.size());
    long long allRecords = 0;
    MPI_Allreduce(&ownRecords, &allRecords, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
    failure.attempt(0, [&] { iteration = new DistributedIteration(std::move(records), allRecords); });
    failure.settle();
    startPartClock();
    for (int t = 0; t < NumberOfIteration; ++t) {
        iteration->run(t);
        // The checkpoint is written while the next iteration runs; a failed
        // write is reported when the next map file is due.
        onFirst(failure, [t] { startCheckpoint("", t); });
        endPart(Part::checkpoint);
    }
    onFirst(failure, [] { writeFinalMap(""); });
    reportPartTimes(stderr, NumberOfIteration);
    delete iteration;
}

}  // namespace

int main(int argc, char** argv) {
    prepareProcess("somtrain-mpi");
    int provided = 0;
    // Only the main thread of each process calls MPI; the parallel loops of
    // the engine run between the calls.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    startLivenessWatch();
    // A failure outside the stages that settle is printed here: this process
    // cannot tell the others, so it ends them all.
    const int status = runReportingErrors(
        [&] {
            try {
                run(argc, argv);
            } catch (const RunStopped&) {
                return 1;  // printed where it was settled
            }
            return 0;
        },
        1,
        [] {
            leaveLivenessWatch();
            MPI_Abort(MPI_COMM_WORLD, 1);
        });
    stopLivenessWatch();
    MPI_Finalize();
    return status;
}
