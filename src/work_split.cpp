/*
 * Sizes parallel loops by their work and gives each thread its block of items.
 */
#include "work_split.h"

#include <algorithm>

#include <omp.h>

namespace {

bool splitAnyWork = false;

}  // namespace

int threadsForWork(double work, double grain) {
    const double wanted = splitAnyWork ? 1e300 : work / grain;
    const int most = omp_get_max_threads();
    // Compared before the cast, so a huge quotient never reaches int.
    if (wanted >= most) return most;
    return wanted < 1.0 ? 1 : static_cast<int>(wanted);
}

bool teamPays(double work, double grain) { return threadsForWork(work, grain) > 1; }

void splitEveryLoop(bool all) { splitAnyWork = all; }

TeamBlock teamBlock(long long count, int taking) {
    const long long members = std::clamp(taking, 1, omp_get_num_threads());
    const long long member = omp_get_thread_num();
    if (member >= members) return {count, count};
    // Neighbouring blocks share a bound: 10 items among 4 threads split at 0, 2, 5, 7, 10.
    return {count * member / members, count * (member + 1) / members};
}
