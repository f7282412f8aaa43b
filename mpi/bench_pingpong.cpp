// mpi-pingpong: the message latency and bandwidth between the first two
// processes of a run, for bench/mpi_network.sh.
//
//   mpirun -np 2 mpi-pingpong [LARGE_BYTES] [ROUNDS]
//
// Process 0 sends a message to process 1, which sends it back, ROUNDS times
// (default 200) for 8 bytes and 20 times for LARGE_BYTES (default 8 MB, the
// map of docs/mpi-model.md). It prints, on standard output:
//
//   latency_us  X    half the shortest round trip of 8 bytes
//   bandwidth_MBps Y LARGE_BYTES over half the shortest round trip of them,
//                    less the latency
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The shortest round trip of `rounds` of a message of `bytes`, in seconds.
double shortestRoundTrip(std::vector<char>& buffer, int bytes, int rounds, int rank) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        MPI_Barrier(MPI_COMM_WORLD);
        const double start = MPI_Wtime();
        if (rank == 0) {
            MPI_Send(buffer.data(), bytes, MPI_CHAR, 1, 0, MPI_COMM_WORLD);
            MPI_Recv(buffer.data(), bytes, MPI_CHAR, 1, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        } else if (rank == 1) {
            MPI_Recv(buffer.data(), bytes, MPI_CHAR, 0, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            MPI_Send(buffer.data(), bytes, MPI_CHAR, 0, 0, MPI_COMM_WORLD);
        }
        best = std::min(best, MPI_Wtime() - start);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int rank = 0;
    int processes = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    const int large = argc > 1 ? std::atoi(argv[1]) : 8 << 20;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    if (processes < 2 || large < 8 || rounds < 1) {
        if (rank == 0) std::fprintf(stderr, "mpi-pingpong: needs 2 processes, LARGE_BYTES >= 8, ROUNDS >= 1\n");
        MPI_Finalize();
        return 2;
    }
    std::vector<char> buffer(static_cast<std::size_t>(large), 1);
    shortestRoundTrip(buffer, 8, 10, rank);  // connections made, caches warm
    const double small = shortestRoundTrip(buffer, 8, rounds, rank);
    const double big = shortestRoundTrip(buffer, large, std::max(1, rounds / 10), rank);
    if (rank == 0) {
        const double latency = small / 2;
        std::printf("latency_us %.1f\n", latency * 1e6);
        std::printf("bandwidth_MBps %.1f\n", large / std::max(big / 2 - latency, 1e-9) / 1e6);
    }
    MPI_Finalize();
    return 0;
}
