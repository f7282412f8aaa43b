#include "part_timing.h"

#ifdef SOMTRAIN_MPI_TIMING
#include <mpi.h>
#include <omp.h>

namespace {

double lastMark = 0.0;
double spent[static_cast<int>(Part::count)] = {};
const char* const partNames[] = {"load", "search", "chain", "counts", "update", "broadcast", "checkpoint"};

}  // namespace

void startPartClock() {
    MPI_Barrier(MPI_COMM_WORLD);
    lastMark = MPI_Wtime();
}

void endPart(Part part) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double now = MPI_Wtime();
    spent[static_cast<int>(part)] += now - lastMark;
    lastMark = now;
}

void reportPartTimes(std::FILE* stream, int iterations) {
    int rank = 0;
    int processes = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    if (rank != 0) return;
    // One line per part: processes, threads, part, seconds in all, seconds
    // per iteration (the load is counted once).
    for (int p = 0; p < static_cast<int>(Part::count); ++p) {
        const double perIteration =
            p == static_cast<int>(Part::load) || iterations <= 0 ? spent[p] : spent[p] / iterations;
        std::fprintf(stream, "part %d %d %s %.6f %.6f\n", processes, omp_get_max_threads(), partNames[p], spent[p],
                     perIteration);
    }
}
#endif
