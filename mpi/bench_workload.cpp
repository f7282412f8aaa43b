// Seeded workloads for the scaling benchmark of the distributed trainer.
//
//   mpi-bench-workload data RECORDS DIMENSION PER_LINE LINES SEED > file
//   mpi-bench-workload map ROWS COLUMNS DIMENSION SEED > file
//
// Records are clustered (a few centres plus noise) so that the winners spread
// over the map as with real data; values are written with six decimals.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fputs("usage: mpi-bench-workload data RECORDS DIMENSION PER_LINE LINES SEED\n"
               "       mpi-bench-workload map ROWS COLUMNS DIMENSION SEED\n",
               stderr);
    return 2;
}

void writeData(long long records, int dimension, int perLine, int lines, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.08);
    const int centres = 16;
    std::vector<double> centre(static_cast<std::size_t>(centres) * dimension);
    for (double& c : centre) c = unit(generator);
    std::string out;
    char number[64];
    for (long long r = 0; r < records; ++r) {
        const std::size_t c = generator() % centres;
        out += "record " + std::to_string(r) + "\nlabel\n";
        for (int l = 0; l < lines; ++l) {
            for (int v = 0; v < perLine; ++v) {
                const int k = l * perLine + v;
                const double value = centre[c * dimension + k] + noise(generator);
                std::snprintf(number, sizeof number, v + 1 < perLine ? "%.6f " : "%.6f\n", value);
                out += number;
            }
        }
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void writeMap(int rows, int columns, int dimension, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::printf("%d %d\n", rows, columns);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            std::printf("%d %d\n", i, j);
            for (int k = 0; k < dimension; ++k) std::printf(k + 1 < dimension ? "%.6f " : "%.6f\n", unit(generator));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "data") {
        writeData(std::atoll(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                  static_cast<unsigned>(std::atoi(argv[6])));
        return 0;
    }
    if (argc == 6 && std::string(argv[1]) == "map") {
        writeMap(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), static_cast<unsigned>(std::atoi(argv[5])));
        return 0;
    }
    return usage();
}
