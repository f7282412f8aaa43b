#include "work_split.h"

#include <omp.h>

namespace {

bool splitAnyWork = false;

}  // namespace

int threadsForWork(double work, double grain) {
    const double wanted = splitAnyWork ? 1e300 : work / grain;
    const int most = omp_get_max_threads();
    if (wanted >= most) return most;
    return wanted < 1.0 ? 1 : static_cast<int>(wanted);
}

void splitEveryLoop(bool all) { splitAnyWork = all; }
