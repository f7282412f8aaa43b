// The training engine: the stages of one iteration over many records at once.
//
// training's calculateChange is built from these stages; the distributed
// trainer calls them on its own share of the records, and somtool's measures
// call the winner and runner-up searches. Every stage gives the bits of the
// reference loops in training.cpp, whatever the number of threads and
// whatever vector instructions it uses. The engine reads the map store and
// the parameters; what changes from call to call comes as arguments.
// Nodes are numbered row-major: node n is (n / ySizeOfMap, n % ySizeOfMap).
#pragma once

#include <cstddef>

#include "kernels/distance.h"
#include "kernels/kernel_table.h"
#include "work_split.h"

// Sets dd, cc, dw and cw of every node of the map to zero.
void clearSums();

// Sets dd and cc to zero, leaving dw and cw as they are (for a caller that
// calls spreadSums next, which writes every element of them).
void clearWinnerSums();

// The winner of each of `count` records against the current weights ww, by
// the rule of selectNode, as a node number (0 for a map of no node).
void findWinners(const double* const* records, std::size_t count, int* winners);

// As findWinners, with a guess per record to start from (`guesses[r]`, a
// node number; anything else is no guess), usually the winners of the last
// iteration: a good guess lets the filtered search abandon most nodes early.
// The winners are the same whatever the guesses. `guesses` may be `winners`.
void findWinnersFrom(const double* const* records, std::size_t count, const int* guesses, int* winners);

// The runner-up of each of `count` records whose winners findWinners gave:
// the best node other than its winner, by the scan's rule over the remaining
// nodes (squaredDistance, row-major order, the first of them taking the
// running minimum without comparison). -1 for a map of one node or none.
void findRunnersUp(const double* const* records, std::size_t count, const int* winners, int* runnersUp);

// Adds each record, in the order given, into the winner sum dd and winner
// count cc of its winner, continuing the sums they hold.
void sumWinners(const double* const* records, std::size_t count, const int* winners);

// Sets dw and cw of every node to the sums of dd and cc over its
// neighbourhood box of `radius` rows and columns, sources in row-major order.
void spreadSums(int radius);

// How the engine finds winners and spreads sums; both give the same bits.
enum class EngineMethod {
    direct,    // every distance summed in full, every box over all its sources
    filtered,  // nodes that cannot win abandoned early, sources that won nothing skipped
};

// The method in use (filtered unless useEngineMethod chose another), and the
// choice of it (the benchmark runs both).
EngineMethod engineMethod();
void useEngineMethod(EngineMethod method);

// Record-node pairs that the winner searches decided, the pairs whose
// distance they summed to the end, and the records whose winners the search
// by projected bounds found, since the last call.
struct SearchTally {
    double decided = 0;
    double summed = 0;
    double projected = 0;
    double decidedInFloat = 0;  // of the decided, those by the dot-product bounds in float
};
SearchTally takeSearchTally();

// The arithmetic of the filtered search's intervals (docs/winner-search.md,
// "Bounds in float"): chosen search by search by how many candidates float
// lets through (automatic), or always float where it applies, or
// always double. All give the same winners; the tests take each.
enum class BoundsArithmetic { automatic, alwaysFloat, alwaysDouble };
void useBoundsArithmetic(BoundsArithmetic arithmetic);

// The instruction set that the engine's kernels use: the widest this
// processor has, unless useDistancePath chose another.
DistancePath distancePath();

// Makes the engine use the kernels of `path` from now on (the tests and the
// benchmark run every path the processor has). Returns false, changing
// nothing, when the processor cannot run it.
bool useDistancePath(DistancePath path);
