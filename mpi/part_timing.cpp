#include "part_timing.h"

#ifdef SOMTRAIN_MPI_TIMING
#include <mpi.h>
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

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

namespace {

// The peak resident memory of this process, in kB (VmHWM).
long long peakMemory() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long long kilobytes = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0) kilobytes = std::atoll(line + 6);
    std::fclose(status);
    return kilobytes;
}

}  // namespace

void reportPartTimes(std::FILE* stream, int iterations) {
    int rank = 0;
    int processes = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    long long memory = peakMemory();
    std::vector<long long> memories(static_cast<std::size_t>(processes));
    MPI_Gather(&memory, 1, MPI_LONG_LONG, memories.data(), 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    if (rank != 0) return;
    // Peak memory per process: rank 0 (which also reads and writes the map
    // files), and the largest and smallest of the others.
    long long largest = 0;
    long long smallest = processes > 1 ? memories[1] : 0;
    for (int r = 1; r < processes; ++r) {
        largest = std::max(largest, memories[static_cast<std::size_t>(r)]);
        smallest = std::min(smallest, memories[static_cast<std::size_t>(r)]);
    }
    std::fprintf(stream, "memory %d %d %lld %lld %lld\n", processes, omp_get_max_threads(), memories[0], largest,
                 smallest);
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
