// One iteration of batch training over records spread across processes, with
// the bits of the single-process trainer.
//
// Each process finds the winners of its own records. The winner sums must be
// added record by record in the global order, so they travel along a chain
// in rank order: process r takes the partial sums from process r - 1,
// continues them over its own records and passes them on; the last process
// holds the winner sums. A reduction of partial sums would round differently.
// The map is cut into blocks of nodes that travel one after another, so that
// process r works on one block while process r + 1 works on the block before
// (the sum of a node depends only on the records it wins). The winner counts
// are integers and are reduced in any order. The last process spreads the
// sums, updates the weights and broadcasts them to all.
#pragma once

#include <mpi.h>

#include <vector>

class DistributedIteration {
public:
    // `records`: this process's share, in global order, of `allRecords`.
    // Built after the map store; sets aside everything an iteration needs,
    // and refuses a map that cannot train (checkGridTrains). Calls no MPI
    // operation that another process must join.
    DistributedIteration(std::vector<const double*> records, long long allRecords);

    // Iteration t: calculateChange and changeWeight over the records of all
    // processes. Afterwards every process holds the new weights in ww.
    void run(int t);

    // The number of node blocks of the chain.
    int blockCount() const { return static_cast<int>(blockFirstNode_.size()) - 1; }

private:
    void sumAlongChain();
    void reduceCounts();

    int rank_ = 0;
    int processes_ = 1;
    long long nodes_ = 0;
    std::vector<const double*> records_;
    std::vector<int> winners_;
    // Node n belongs to block blockOfNode_[n], nodes blockFirstNode_[b] up to
    // blockFirstNode_[b + 1].
    std::vector<int> blockOfNode_;
    std::vector<long long> blockFirstNode_;
    // The records (and their winners) sorted by block, stably.
    std::vector<const double*> sortedRecords_;
    std::vector<int> sortedWinners_;
    std::vector<std::size_t> blockStart_;
    std::vector<std::size_t> cursor_;
    std::vector<MPI_Request> receives_;
    std::vector<MPI_Request> sends_;
    std::vector<int> localCounts_;
    std::vector<int> totalCounts_;
};
