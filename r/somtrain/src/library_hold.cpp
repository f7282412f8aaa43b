/*
 * Copies maps and records between R's matrices and the library's row-wise memory. loadMap sets up
 * a whole map, while restoreMap and savedMap copy only the weights, in and out. Both take their
 * size from mapGeometry, so the map must have its shape before either runs.
 */
#include "library_hold.h"

void loadMap(const RunSettings& settings, int rows, int cols, const Rcpp::NumericMatrix& codes,
             const MapTopology& topology) {
    applyRunSettings(settings);
    createMap(rows, cols);
    useMapTopology(topology);
    // Comes after createMap because the copy loops run over the shape found there, not over the
    // size of `codes`.
    restoreMap(codes);
}

void restoreMap(const Rcpp::NumericMatrix& codes) {
    const MapGeometry shape = mapGeometry();
    for (long long n = 0; n < shape.nodes(); ++n) {
        double* weights = writableNodeVector(n);
        for (int k = 0; k < shape.dimension; ++k) weights[k] = codes(static_cast<int>(n), k);
    }
}

Rcpp::NumericMatrix savedMap() {
    const MapGeometry shape = mapGeometry();
    Rcpp::NumericMatrix codes(static_cast<int>(shape.nodes()), shape.dimension);
    for (long long n = 0; n < shape.nodes(); ++n) {
        const double* weights = nodeVector(n);
        for (int k = 0; k < shape.dimension; ++k) codes(static_cast<int>(n), k) = weights[k];
    }
    return codes;
}

std::vector<double*> recordRows(const Rcpp::NumericMatrix& data, std::vector<double>& storage) {
    const std::size_t count = static_cast<std::size_t>(data.nrow());
    const std::size_t dimension = static_cast<std::size_t>(data.ncol());
    storage.assign(count * dimension, 0.0);
    std::vector<double*> rows(count);
    for (std::size_t r = 0; r < count; ++r) {
        // The returned pointers lead into `storage`, which must outlive them unresized. With 3
        // components, record 2 starts at element 6.
        rows[r] = storage.data() + r * dimension;
        for (std::size_t k = 0; k < dimension; ++k)
            rows[r][k] = data(static_cast<int>(r), static_cast<int>(k));
    }
    return rows;
}
