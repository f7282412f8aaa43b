#include "map_store.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "parameters.h"
#include "run_error.h"

double*** ww = nullptr;
double*** dw = nullptr;
double*** dd = nullptr;
double** DD = nullptr;
int*** cw = nullptr;
int*** cc = nullptr;

int xSizeOfMap = 0;
int ySizeOfMap = 0;

namespace {

// Never destroyed, so the blocks of the last store stay reachable until the
// process ends, even when no array holds a pointer to them (a map of no node).
std::vector<void*>& ownedBlocks = *new std::vector<void*>();

std::string storeDescription() {
    return "the map store of " + std::to_string(xSizeOfMap) + " x " + std::to_string(ySizeOfMap) +
           " nodes of " + std::to_string(DIMENSION) + " components";
}

// Zeroed storage for `count` elements of `size` bytes; calloc leaves the pages
// untouched until used, so a large store costs nothing before training.
void* zeroedBlock(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
        raiseError(ErrorKind::memory, "out of memory: cannot allocate " + storeDescription());
    void* block = std::calloc(count == 0 ? 1 : count, size);
    if (block == nullptr)
        raiseError(ErrorKind::memory,
                   "out of memory: cannot allocate " + storeDescription() + " (" + std::to_string(bytes) +
                       " bytes for one array)");
    ownedBlocks.push_back(block);
    return block;
}

template <typename T>
T*** nodeArray(std::size_t rows, std::size_t columns, std::size_t components) {
    std::size_t nodes = rows * columns;
    std::size_t elements = 0;
    if (__builtin_mul_overflow(nodes, components, &elements))
        raiseError(ErrorKind::memory, "out of memory: cannot allocate " + storeDescription());
    T* vectors = static_cast<T*>(zeroedBlock(elements, sizeof(T)));
    T** nodeTables = static_cast<T**>(zeroedBlock(nodes, sizeof(T*)));
    T*** rowTable = static_cast<T***>(zeroedBlock(rows, sizeof(T**)));
    for (std::size_t n = 0; n < nodes; ++n) nodeTables[n] = vectors + n * components;
    for (std::size_t i = 0; i < rows; ++i) rowTable[i] = nodeTables + i * columns;
    return rowTable;
}

// A store is built once per run; the tools and the tests build several in one
// process, so a new store replaces the old one instead of leaking it.
void releaseMapStore() {
    for (void* block : ownedBlocks) std::free(block);
    ownedBlocks.clear();
    ww = dw = dd = nullptr;
    cw = cc = nullptr;
    DD = nullptr;
}

}  // namespace

long long mapNodeCount() {
    if (xSizeOfMap <= 0 || ySizeOfMap <= 0) return 0;
    return static_cast<long long>(xSizeOfMap) * ySizeOfMap;
}

void allocateMapStore() {
    const std::size_t rows = mapNodeCount() > 0 ? static_cast<std::size_t>(xSizeOfMap) : 0;
    const std::size_t columns = mapNodeCount() > 0 ? static_cast<std::size_t>(ySizeOfMap) : 0;
    const std::size_t components = static_cast<std::size_t>(DIMENSION);
    releaseMapStore();
    std::size_t nodes = 0;
    if (__builtin_mul_overflow(rows, columns, &nodes))
        raiseError(ErrorKind::memory, "out of memory: cannot allocate " + storeDescription());
    ww = nodeArray<double>(rows, columns, components);
    dw = nodeArray<double>(rows, columns, components);
    dd = nodeArray<double>(rows, columns, components);
    double* distances = static_cast<double*>(zeroedBlock(nodes, sizeof(double)));
    DD = static_cast<double**>(zeroedBlock(rows, sizeof(double*)));
    for (std::size_t i = 0; i < rows; ++i) DD[i] = distances + i * columns;
    cw = nodeArray<int>(rows, columns, components);
    cc = nodeArray<int>(rows, columns, components);
}
