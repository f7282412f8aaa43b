/*
 * Answers from the store's globals and the trainer's own search and distance routines, keeping no
 * state here, so results follow the map the store holds at the call.
 */
#include "map_access.h"

#include <cmath>

#include "engine.h"
#include "kernels/distance.h"
#include "map_store.h"
#include "parameters.h"

MapGeometry mapGeometry() { return {xSizeOfMap, ySizeOfMap, DIMENSION, mapTopology()}; }

void createMap(int rows, int columns) {
    xSizeOfMap = rows;
    ySizeOfMap = columns;
    // Takes no arguments, so both sizes must be set first.
    allocateMapStore();
}

// Relies on the weights lying in one block, node after node: with DIMENSION 3, node 4 starts at
// weight 12. The index is not checked.
const double* nodeVector(long long node) { return ww[0][0] + node * DIMENSION; }

double* writableNodeVector(long long node) { return ww[0][0] + node * DIMENSION; }

std::vector<double> componentPlane(int component) {
    const long long nodes = mapNodeCount();
    std::vector<double> plane(static_cast<std::size_t>(nodes));
    for (long long n = 0; n < nodes; ++n) plane[static_cast<std::size_t>(n)] = nodeVector(n)[component];
    return plane;
}

double distanceToNode(const double* vector, long long node) {
    return std::sqrt(squaredDistance(vector, nodeVector(node), DIMENSION));
}

double squaredDistanceBetween(const double* a, const double* b, int dimension) {
    return squaredDistance(a, b, dimension);
}

std::vector<int> findWinnerNodes(const double* const* records, std::size_t count) {
    std::vector<int> winners(count);
    findWinners(records, count, winners.data());
    return winners;
}

BestNodes findBestNodes(const double* const* records, std::size_t count) {
    BestNodes best{findWinnerNodes(records, count), std::vector<int>(count)};
    // Runs second because it reads the winners, which it must pass over.
    findRunnersUp(records, count, best.winners.data(), best.runnersUp.data());
    return best;
}
