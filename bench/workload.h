// Seeded workloads: the files of a training run (param.dat, one data file,
// an initial map), the same bytes for the same workload and seed. The one
// generator of the benchmarks (somtrain-bench, bench/mpi_scaling.sh) and the
// load test (scripts/stress.sh), which reach it through somtrain-workload.
#pragma once

#include <filesystem>
#include <string>

struct Workload {
    std::string name;
    int records;
    int dimension;
    int dataInLine;  // numbers per data line; dimension / dataInLine lines
    int rows;
    int columns;
    int iterations;
    int beta;
};

// Writes `directory`/param.dat, `directory`/data.txt and
// `directory`/initial.map for `w`, unless a previous call with the same
// workload and seed left them there.
void writeWorkload(const Workload& w, unsigned long long seed, const std::filesystem::path& directory);
