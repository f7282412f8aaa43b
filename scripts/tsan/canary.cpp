// A deliberate race in an OpenMP loop: the ThreadSanitizer run must report
// it, or the run proves nothing.
#include <cstdio>

int main() {
    int shared = 0;
#pragma omp parallel for schedule(static) num_threads(4)
    for (int i = 0; i < 64; ++i) shared = shared + i;
    std::printf("%d\n", shared);
    return 0;
}
