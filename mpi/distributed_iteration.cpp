#include "distributed_iteration.h"

#include <algorithm>
#include <climits>

#include "engine.h"
#include "kind_spread.h"
#include "map_grid.h"
#include "map_store.h"
#include "parameters.h"
#include "part_timing.h"
#include "training.h"

namespace {

// Messages are cut at this many elements so that every MPI count fits an int.
constexpr long long messageLimit = 1LL << 28;

template <typename Send>
void inPieces(long long count, Send send) {
    for (long long at = 0; at < count; at += messageLimit)
        send(at, static_cast<int>(std::min(messageLimit, count - at)));
}

// Blocks of the chain: enough that the processes overlap well (a pipeline of
// B blocks through P processes takes about 1 + (P - 1) / B times the work of
// one process), few enough that each message is worth sending and that the
// per-call cost of sumWinners (about one pass over the nodes) stays below a
// quarter of the summing work of an average process; each block below the
// message limit and within the tag range.
long long chainBlocks(long long nodes, int processes, int dimension, long long records) {
    if (processes == 1 || nodes == 0) return 1;
    const long long components = std::max(dimension, 1);
    const long long perProcess = records / processes;
    long long blocks = std::min<long long>(8LL * (processes - 1), perProcess * components / (4 * nodes));
    blocks = std::max(blocks, (nodes * components + messageLimit - 1) / messageLimit);
    return std::clamp<long long>(blocks, 1, std::min<long long>(nodes, 32767));
}

}  // namespace

DistributedIteration::DistributedIteration(std::vector<const double*> records, long long allRecords)
    : records_(std::move(records)) {
    // Refused here, on every process alike, rather than by the last one's
    // spread in the middle of a run.
    checkGridTrains(currentMapGrid());
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &processes_);
    nodes_ = mapNodeCount();
    winners_.resize(records_.size());
    const long long blocks = chainBlocks(nodes_, processes_, DIMENSION, allRecords);
    blockFirstNode_.resize(static_cast<std::size_t>(blocks) + 1);
    for (long long b = 0; b <= blocks; ++b)
        blockFirstNode_[static_cast<std::size_t>(b)] = nodes_ / blocks * b + nodes_ % blocks * b / blocks;
    blockOfNode_.resize(static_cast<std::size_t>(nodes_));
    for (long long b = 0; b < blocks; ++b)
        std::fill(blockOfNode_.begin() + blockFirstNode_[static_cast<std::size_t>(b)],
                  blockOfNode_.begin() + blockFirstNode_[static_cast<std::size_t>(b) + 1], static_cast<int>(b));
    if (processes_ > 1) {
        sortedRecords_.resize(records_.size());
        sortedWinners_.resize(records_.size());
        blockStart_.resize(static_cast<std::size_t>(blocks) + 1);
        cursor_.resize(static_cast<std::size_t>(blocks));
        receives_.assign(static_cast<std::size_t>(blocks), MPI_REQUEST_NULL);
        sends_.assign(static_cast<std::size_t>(blocks), MPI_REQUEST_NULL);
        localCounts_.resize(static_cast<std::size_t>(nodes_));
        if (rank_ == processes_ - 1) totalCounts_.resize(static_cast<std::size_t>(nodes_));
    }
}

void DistributedIteration::run(int t) {
    // Without nodes or components an iteration changes nothing.
    if (nodes_ == 0 || DIMENSION <= 0) return;
    const long long dimension = DIMENSION;
    const int last = processes_ - 1;
    clearSums();
    // The partial sums may arrive while this process is still searching.
    if (processes_ > 1 && rank_ > 0) {
        for (int b = 0; b < blockCount(); ++b) {
            const long long first = blockFirstNode_[static_cast<std::size_t>(b)];
            const long long size = (blockFirstNode_[static_cast<std::size_t>(b) + 1] - first) * dimension;
            MPI_Irecv(dd[0][0] + first * dimension, static_cast<int>(size), MPI_DOUBLE, rank_ - 1, b,
                      MPI_COMM_WORLD, &receives_[static_cast<std::size_t>(b)]);
        }
    }
    // The last iteration's winners are the guesses of this one's search.
    findWinnersFrom(records_.data(), records_.size(), winners_.data(), winners_.data());
    endPart(Part::search);

    if (processes_ == 1) {
        sumWinners(records_.data(), records_.size(), winners_.data());
        endPart(Part::chain);
    } else {
        sumAlongChain();
        endPart(Part::chain);
        reduceCounts();
        endPart(Part::counts);
    }

    if (rank_ == last) {
        spreadNeighbourhood(t);
        changeWeight(t);
    }
    endPart(Part::update);
    if (processes_ > 1) {
        inPieces(nodes_ * dimension, [&](long long at, int count) {
            MPI_Bcast(ww[0][0] + at, count, MPI_DOUBLE, last, MPI_COMM_WORLD);
        });
    }
    endPart(Part::broadcast);
}

void DistributedIteration::sumAlongChain() {
    const long long dimension = DIMENSION;
    const int blocks = blockCount();
    // Stable sort of the records by the block of their winner: within each
    // node the records keep their order.
    std::fill(blockStart_.begin(), blockStart_.end(), 0);
    for (const int w : winners_) ++blockStart_[static_cast<std::size_t>(blockOfNode_[static_cast<std::size_t>(w)]) + 1];
    for (int b = 0; b < blocks; ++b) blockStart_[static_cast<std::size_t>(b) + 1] += blockStart_[static_cast<std::size_t>(b)];
    std::copy(blockStart_.begin(), blockStart_.end() - 1, cursor_.begin());
    for (std::size_t r = 0; r < records_.size(); ++r) {
        const std::size_t at = cursor_[static_cast<std::size_t>(blockOfNode_[static_cast<std::size_t>(winners_[r])])]++;
        sortedRecords_[at] = records_[r];
        sortedWinners_[at] = winners_[r];
    }
    for (int b = 0; b < blocks; ++b) {
        const std::size_t ub = static_cast<std::size_t>(b);
        if (rank_ > 0) MPI_Wait(&receives_[ub], MPI_STATUS_IGNORE);
        sumWinners(sortedRecords_.data() + blockStart_[ub], blockStart_[ub + 1] - blockStart_[ub],
                   sortedWinners_.data() + blockStart_[ub]);
        if (rank_ < processes_ - 1) {
            const long long first = blockFirstNode_[ub];
            const long long size = (blockFirstNode_[ub + 1] - first) * dimension;
            MPI_Isend(dd[0][0] + first * dimension, static_cast<int>(size), MPI_DOUBLE, rank_ + 1, b,
                      MPI_COMM_WORLD, &sends_[ub]);
        }
    }
    MPI_Waitall(blocks, sends_.data(), MPI_STATUSES_IGNORE);
}

void DistributedIteration::reduceCounts() {
    const long long dimension = DIMENSION;
    const int last = processes_ - 1;
    // A node's count is the same in every component; one per node travels.
    for (long long n = 0; n < nodes_; ++n) localCounts_[static_cast<std::size_t>(n)] = cc[0][0][n * dimension];
    inPieces(nodes_, [&](long long at, int count) {
        MPI_Reduce(localCounts_.data() + at, rank_ == last ? totalCounts_.data() + at : nullptr, count, MPI_INT,
                   MPI_SUM, last, MPI_COMM_WORLD);
    });
    if (rank_ != last) return;
    for (long long n = 0; n < nodes_; ++n) {
        int* counts = cc[0][0] + n * dimension;
        std::fill(counts, counts + dimension, totalCounts_[static_cast<std::size_t>(n)]);
    }
}
