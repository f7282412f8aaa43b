// Box sums without vector instructions: each target column's sum on its own.
#include "box_sums.h"

void boxSumsPlain(const double* plane, std::size_t stride, long long rows, int columns, int span, double* out) {
    for (int j = 0; j < columns; ++j) {
        double sum = 0.0;
        for (long long r = 0; r < rows; ++r) {
            const double* row = plane + static_cast<std::size_t>(r) * stride + j;
            for (int c = 0; c < span; ++c) sum = sum + row[c];
        }
        out[j] = sum;
    }
}
