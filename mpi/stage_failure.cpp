#include "stage_failure.h"

#include <mpi.h>

long long StageFailure::earliestOfAll() const {
    long long mine = order_;
    long long earliest = LLONG_MAX;
    MPI_Allreduce(&mine, &earliest, 1, MPI_LONG_LONG, MPI_MIN, MPI_COMM_WORLD);
    return earliest;
}

void StageFailure::settle() {
    const long long earliest = earliestOfAll();
    if (earliest == LLONG_MAX) return;
    int rank = 0;
    int processes = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    // Several processes can meet the same failure (a file none can open); the
    // lowest-numbered of them speaks.
    int candidate = order_ == earliest ? rank : processes;
    int speaker = processes;
    MPI_Allreduce(&candidate, &speaker, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (speaker == rank) reportFailure(message_.c_str());
    // No process ends before the message is out.
    MPI_Barrier(MPI_COMM_WORLD);
    throw RunStopped{};
}
