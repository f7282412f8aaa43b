// The engine's winner search on every instruction set the processor has,
// against the scan of selectNode and against winners worked out by hand.
#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "engine.h"
#include "engine_cases.h"
#include "map_store.h"
#include "parameters.h"
#include "training.h"

namespace {

// The same test bodies run on each distance path, and the answers must not differ between paths.
// The map and its parameters are global state, so a test calls setParameters, then setMap, and
// only then searches through engineWinners. A winner is one node number, counted along the rows.
class EngineWinners : public OnEveryPath {};
INSTANTIATE_ON_EVERY_PATH(EngineWinners);

// The pointers refer into the caller's records, which must outlive the search. Winners start at
// -1, which is no node's number, so a record the search left unwritten fails the comparison.
std::vector<int> engineWinners(const std::vector<std::vector<double>>& records) {
    std::vector<const double*> pointers;
    for (const auto& r : records) pointers.push_back(r.data());
    std::vector<int> winners(records.size(), -1);
    findWinners(pointers.data(), pointers.size(), winners.data());
    return winners;
}

TEST_P(EngineWinners, SameWinnersAsTheScanOnEveryCase) {
    for (const EngineCase& c : engineCases()) {
        CaseTrainingSet set;
        buildCase(c, set);
        // The last count is more than twice the number of rows, so there are also more threads
        // than rows to share out.
        for (int threads : {1, 5, 2 * c.rows + 3}) {
            omp_set_num_threads(threads);
            for (const auto& file : set.records) {
                const std::vector<int> winners = engineWinners(file);
                for (std::size_t r = 0; r < file.size(); ++r) {
                    int row = -1;
                    int column = -1;
                    selectNode(file[r].data(), row, column);
                    // selectNode gives a row and a column, findWinners a single number: row 2,
                    // column 3 of a map with 5 columns is node 13.
                    ASSERT_EQ(winners[r], row * c.columns + column)
                        << "case " << c.name << ", record " << r << ", " << threads << " threads";
                }
            }
        }
    }
}

// A 1 x 40 map of one component: nodes 0..39 span more than one group of
// nodes of every vector kernel, with a part-filled last group.
struct ScanRuleCase {
    const char* what;
    double others;                                // weight of the nodes not listed
    std::vector<std::pair<int, double>> weights;  // (node, weight)
    double record;
    int winner;
};

TEST_P(EngineWinners, ScanRuleWorkedByHand) {
    const double nan_ = nanValue;
    const double inf = infValue;
    // Distances are squared differences, and the lowest node number wins a tie: with record 0,
    // nodes 9 and 33 are both at 1, the others at 25, so 9 wins. NaN compares false with
    // everything, so at node 0 it is never beaten and elsewhere it never beats. The square of
    // 1e300 overflows to infinity, so node 35 ties with the infinite weights.
    const std::vector<ScanRuleCase> cases = {
        {"tie between groups", 5.0, {{9, 1.0}, {33, 1.0}}, 0.0, 9},
        {"tie within a lane", 5.0, {{3, 1.0}, {11, 1.0}, {35, 1.0}}, 0.0, 3},
        {"tie across lanes", 5.0, {{12, 1.0}, {4, 1.0}}, 0.0, 4},
        {"tie in the last, part-filled group", 5.0, {{39, 1.0}, {38, 1.0}}, 0.0, 38},
        {"equal distance on both sides", 5.0, {{0, 2.0}, {1, -2.0}}, 0.0, 0},
        {"smallest in the last node", 5.0, {{39, 4.5}}, 0.0, 39},
        {"NaN at node 0 wins", 5.0, {{0, nan_}, {5, 0.0}}, 0.0, 0},
        {"NaN elsewhere never wins", 5.0, {{1, nan_}, {32, nan_}, {8, 4.0}}, 0.0, 8},
        {"NaN everywhere but node 0", nan_, {{0, 7.0}}, 0.0, 0},
        {"infinite distances tie at node 0", inf, {{0, inf}, {20, -inf}, {35, 1e300}}, 0.0, 0},
        {"a record of NaN: every distance NaN", 5.0, {}, nan_, 0},
        {"record equal to a node", 5.0, {{17, 0.25}}, 0.25, 17},
    };
    setParameters({.dimension = 1, .dataInLine = 1, .maxMapSize = 40});
    for (const ScanRuleCase& c : cases) {
        std::vector<double> weights(40, c.others);
        // The node number indexes the weights directly because the map has one row and one
        // component; it must stay within 0 to 39.
        for (auto [node, w] : c.weights) weights[node] = w;
        setMap(1, 40, weights);
        EXPECT_EQ(engineWinners({{c.record}})[0], c.winner) << c.what;
    }
}

TEST_P(EngineWinners, MapOfNoNodeReportsNodeZero) {
    setParameters({.dimension = 2, .dataInLine = 2});
    setMap(0, 5, {});
    // The expected zeros differ from the -1 that engineWinners fills in, so the search has to
    // write a winner even without nodes.
    EXPECT_EQ(engineWinners({{1.0, 2.0}, {3.0, 4.0}}), (std::vector<int>{0, 0}));
}

TEST(EnginePaths, EveryPathThisProcessorHasCanBeChosen) {
    EXPECT_TRUE(useDistancePath(DistancePath::plain));
    EXPECT_EQ(distancePath(), DistancePath::plain);
    for (DistancePath path : {DistancePath::plain, DistancePath::avx2, DistancePath::avx512}) {
        // Choosing a path must succeed exactly where the processor supports it.
        EXPECT_EQ(useDistancePath(path), distancePathSupported(path)) << pathName(path);
        if (distancePathSupported(path)) {
            EXPECT_EQ(distancePath(), path);
        }
    }
    // The chosen path outlasts this test. The second call runs only if the first one returns
    // false, so avx512 is preferred to avx2.
    useDistancePath(DistancePath::avx512) || useDistancePath(DistancePath::avx2);
}

}  // namespace
