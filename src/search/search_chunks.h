// How the winner searches share a call's records among threads: chunks of
// records, one parallel loop, each thread with its own state. Also the one
// place where the records that a search's bounds cannot take (huge or
// non-finite values) go to the direct search instead.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "defined_arithmetic.h"
#include "search/winner_search.h"
#include "work_split.h"

// Records per parallel work item of the winner searches.
constexpr std::size_t searchChunk = 32;

// Elementary steps per thread of a search (a record-node pair is about a
// step per component).
constexpr double searchGrain = 1 << 21;

// What a search counts over its chunks.
struct SearchCounts {
    long long summed = 0;          // distances summed to the end
    long long projected = 0;       // records decided by the projected bounds
    long long recordsInFloat = 0;  // records decided by the bounds in float
    long long summedInFloat = 0;   // of the summed, those of records in float

    SearchCounts& operator+=(const SearchCounts& o) {
        summed += o.summed;
        projected += o.projected;
        recordsInFloat += o.recordsInFloat;
        summedInFloat += o.summedInFloat;
        return *this;
    }
};

// The steps of summing every record's distance to every node.
inline double distanceWork(const SearchMap& map, const SearchCall& call) {
    return static_cast<double>(call.count) * static_cast<double>(map.nodes) * (map.dimension + 1);
}

// Runs body(first, taken, state, counts) over the call's records in chunks
// of searchChunk, [first, first + taken), in one parallel loop on the team
// where `work` pays for it; `state` is the calling thread's element of `states` (kept from call
// to call by the search), `counts` its counts. Each thread keeps the defined
// arithmetic. Returns the counts of all threads.
template <class State, class Body>
SearchCounts forEachChunk(const SearchCall& call, double work, std::vector<State>& states, Body body) {
    const long long chunks = static_cast<long long>((call.count + searchChunk - 1) / searchChunk);
    SearchCounts total;
    // Every thread's state is there before the team starts, so that no
    // thread waits for another to begin.
    const bool team = teamPays(work, searchGrain);
    const std::size_t threads = team ? static_cast<std::size_t>(omp_get_max_threads()) : 1;
    if (states.size() < threads) states.resize(threads);
#pragma omp parallel if (team)
    {
        const DefinedArithmetic threadArithmetic;
        State& state = states[static_cast<std::size_t>(omp_get_thread_num())];
        SearchCounts mine;
#pragma omp for schedule(dynamic, 1) nowait
        for (long long c = 0; c < chunks; ++c) {
            const std::size_t first = static_cast<std::size_t>(c) * searchChunk;
            const std::size_t taken = call.count - first < searchChunk ? call.count - first : searchChunk;
            body(first, taken, state, mine);
        }
#pragma omp critical(searchCounts)
        total += mine;
    }
    return total;
}

// Something made at most once between two resets, by whichever thread first
// needs it.
class MadeOnce {
public:
    template <class Make>
    void ensure(Make make) {
        if (made.load(std::memory_order_acquire)) return;
        const std::lock_guard<std::mutex> hold(making);
        if (made.load(std::memory_order_relaxed)) return;
        make();
        made.store(true, std::memory_order_release);
    }
    void reset() { made.store(false, std::memory_order_release); }

private:
    std::mutex making;
    std::atomic<bool> made{false};
};
