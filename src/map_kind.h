// What kind of map a run trains: the map's topology (its grid, and whether
// it wraps around), which belongs to the map and travels with it in its
// files, and the way of training it (neighbourhood, radius schedule,
// learning rate), which belongs to the run.
//
// The defaults are the trainer's own map and rule: a flat rectangular grid,
// the neighbourhood box of neighbor(t) rows and columns, the radius falling
// by one per iteration from Beta, and the learning rate alpha(t). A run of
// the default kind gives the bytes of calculateChange and changeWeight.
//
// The geometry of the grids (docs/map-kinds.md):
// - rectangular: node (i, j) has its centre at (j, i); the grid distance is
//   max(|di|, |dj|) (rows or columns apart) for the box and the bubble, and
//   the gaussian's weight is the product of a row factor and a column
//   factor, exp(-di^2 / 2r^2) * exp(-dj^2 / 2r^2);
// - hexagonal: rows sqrt(3)/2 apart, odd rows shifted right by half a node:
//   node (i, j) has its centre at (j + (i odd ? 1/2 : 0), i * sqrt(3)/2); the
//   grid distance is the Euclidean distance between centres, kept exact as
//   four times its square, (2 dx)^2 + 3 di^2, an integer; every inner node
//   has six neighbours at distance 1;
// - toroidal: row and column differences wrap around (|di| becomes
//   min(|di|, rows - |di|), likewise columns and a hexagonal grid's dx); a
//   toroidal hexagonal grid has an even number of rows, so that the rows'
//   shifts alternate across the seam too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class GridShape { rectangular, hexagonal };

// The map's own shape: what its files say besides the sizes, what the
// measures and pictures follow.
struct MapTopology {
    GridShape grid = GridShape::rectangular;
    bool toroidal = false;

    // The trainer's own grid: rectangular and flat, written in map files as
    // the two sizes alone.
    bool isPlain() const { return grid == GridShape::rectangular && !toroidal; }
    friend bool operator==(const MapTopology&, const MapTopology&) = default;
};

enum class Neighbourhood {
    box,       // every node within neighbor(t) rows and columns: the trainer's rule
    bubble,    // every node within grid distance r, fully
    gaussian,  // every node, weighted by exp(-d^2 / 2r^2)
};

enum class RadiusSchedule {
    steps,   // Beta - t, down by one per iteration, not below 0
    linear,  // from a start radius to an end radius over the whole run, real-valued
};

enum class LearningRate {
    falling,  // alpha(t): 0.6 at the start down to 0.01
    mean,     // 1: every node takes its neighbourhood mean (batch mean)
};

// How a map is trained.
struct TrainingKind {
    Neighbourhood neighbourhood = Neighbourhood::box;
    RadiusSchedule schedule = RadiusSchedule::steps;
    // The linear schedule's radius of the first and of the last iteration.
    double startRadius = 0.0;
    double endRadius = 0.0;
    LearningRate rate = LearningRate::falling;

    bool isPlain() const {
        return neighbourhood == Neighbourhood::box && schedule == RadiusSchedule::steps &&
               rate == LearningRate::falling;
    }
    friend bool operator==(const TrainingKind&, const TrainingKind&) = default;
};

// The words of the kinds, as options and map files spell them
// ("rectangular", "hexagonal"; "box", "bubble", "gaussian"; "steps",
// "linear"), and back; nullopt for a word that names none.
std::string_view gridName(GridShape grid);
std::optional<GridShape> gridNamed(std::string_view word);
std::string_view neighbourhoodName(Neighbourhood neighbourhood);
std::optional<Neighbourhood> neighbourhoodNamed(std::string_view word);
std::string_view scheduleName(RadiusSchedule schedule);
std::optional<RadiusSchedule> scheduleNamed(std::string_view word);

// The topology of the map in the map store: set by the map reader from the
// size line's words, written by the map writer after the sizes, read by
// the spread, the measures and the pictures. Plain from process start.
const MapTopology& mapTopology();
void useMapTopology(const MapTopology& topology);

// The way the next iterations train: the plain kind from process start.
const TrainingKind& trainingKind();
void useTrainingKind(const TrainingKind& kind);
