// Winner search without vector instructions, for any x86-64 processor: the
// scan of selectNode itself, record by record, over the weights as the map
// store holds them.
#include <cstddef>

#include "distance.h"

void winnersPlain(const double* weights, long long nodes, int dimension,
                  const double* const* records, std::size_t count, int* winners) {
    const std::size_t d = static_cast<std::size_t>(dimension);
    for (std::size_t r = 0; r < count; ++r) {
        const double* record = records[r];
        long long winner = 0;
        double minimum = 0.0;
        for (long long n = 0; n < nodes; ++n) {
            const double* w = weights + static_cast<std::size_t>(n) * d;
            double sum = 0.0;
            for (std::size_t k = 0; k < d; ++k) {
                const double difference = record[k] - w[k];
                sum = sum + difference * difference;
            }
            if (n == 0) {
                minimum = sum;
            } else if (minimum > sum) {
                minimum = sum;
                winner = n;
            }
        }
        winners[r] = static_cast<int>(winner);
    }
}
