// The kind sums without vector instructions (what the compiler makes of
// the loops for the base instruction set).
#include "kind_sums.h"

void kindSumsPlain(const double* const* sources, const double* factors, std::size_t count, std::size_t width,
                   double* out) {
    for (std::size_t k = 0; k < width; ++k) out[k] = 0.0;
    for (std::size_t s = 0; s < count; ++s) {
        const double* source = sources[s];
        if (factors == nullptr) {
            for (std::size_t k = 0; k < width; ++k) out[k] = out[k] + source[k];
        } else {
            const double f = factors[s];
            for (std::size_t k = 0; k < width; ++k) out[k] = out[k] + f * source[k];
        }
    }
}
