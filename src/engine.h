// The training engine: the stages of one iteration over many records at once.
//
// calculateChange is built from these stages; the distributed trainer calls
// them on its own share of the records. Every stage gives the bits of the
// straightforward structure in training.cpp, whatever the number of threads
// and whatever vector instructions the winner search uses.
// Nodes are numbered row-major: node n is (n / ySizeOfMap, n % ySizeOfMap).
#pragma once

#include <cstddef>

#include "kernels/distance.h"
#include "work_split.h"

// Sets dd, cc, dw and cw of every node of the map to zero.
void clearSums();

// The winner of each of `count` records against the current weights ww, by
// the rule of selectNode, as a node number (0 for a map of no node).
void findWinners(const double* const* records, std::size_t count, int* winners);

// The runner-up of each of `count` records whose winners findWinners gave:
// the best node other than its winner, by the scan's rule over the remaining
// nodes (squaredDistance, row-major order, the first of them taking the
// running minimum without comparison). -1 for a map of one node or none.
void findRunnersUp(const double* const* records, std::size_t count, const int* winners, int* runnersUp);

// Adds each record, in the order given, into the winner sum dd and winner
// count cc of its winner, continuing the sums they hold.
void sumWinners(const double* const* records, std::size_t count, const int* winners);

// Sets dw and cw of every node to the sums of dd and cc over its
// neighbourhood box of radius neighbor(t), sources in row-major order.
void spreadSums(int t);

// The instruction set that findWinners uses: the widest this processor has,
// unless useDistancePath chose another.
DistancePath distancePath();

// Whether this processor (and the operating system) can run `path`.
bool distancePathSupported(DistancePath path);

// Makes findWinners use `path` from now on (the tests and the benchmark run
// every path the processor has). Returns false, changing nothing, when the
// processor cannot run it.
bool useDistancePath(DistancePath path);
