// The basis of the winner search by projected bounds (kernels/
// projection_bounds.h): a few directions along which the map's weights spread
// most, followed from one search to the next.
#pragma once

#include <vector>

// Moves `basis` (k rows of `dimension`, row-major) one step of subspace
// iteration towards the k leading directions of the weights' spread about
// their mean, and makes its rows orthonormal by Gram-Schmidt. A basis of
// the wrong size starts afresh from k of the nodes. Only the speed of the
// search depends on how good the basis is: its bounds hold for any basis.
void updateProjectionBasis(const double* weights, long long nodes, int dimension, int k, std::vector<double>& basis);
