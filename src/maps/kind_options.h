// The options of a map's kind as users give them, read in one place for
// somtool, somtrain-mpi and the Python face:
//
//   --topo rectangular|hexagonal   the map's grid (a new map's; a map read
//                                  from a file has its own, which it must match)
//   --toroidal                     the map wraps around at its edges
//   --neighbourhood box|bubble|gaussian   (also --neighborhood); default box
//   --radius R0,R1 | R0 | auto     a linear radius from R0 to R1 over the run
//                                  (R0 alone: down to 0; auto: from the 2/3
//                                  quantile of the grid distances down to 0);
//                                  without it, the steps of Beta
//   --alpha falling|1              the learning rate: 0.6 down to 0.01, or 1
//                                  (each node takes its neighbourhood's mean)
//
// Each face names the options its own way ("--radius" on a command line,
// "radius" in Python): `prefix` goes before the name in every message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "map_grid.h"
#include "map_kind.h"

// The options as given; nullopt (false) for one not given.
struct KindOptionWords {
    std::optional<std::string> topo;
    bool toroidal = false;
    std::optional<std::string> neighbourhood;
    std::string neighbourhoodSpelling = "neighbourhood";  // or "neighborhood", as the user wrote it
    std::optional<std::string> radius;
    std::optional<std::string> alpha;
};

// Takes the options of a map's kind from the front of a program's
// arguments ("--topo hexagonal" or "--topo=hexagonal", "--toroidal", ...),
// up to the first argument that is none of them or up to "--", which is
// taken too; the rest (the data files) stays. A usage error for an option
// that lacks its value, or a value given to --toroidal.
KindOptionWords takeKindOptions(std::vector<std::string>& arguments);

// What the options ask for.
struct KindChoice {
    std::optional<GridShape> grid;  // nullopt: not asked (a new map is rectangular)
    bool toroidal = false;
    Neighbourhood neighbourhood = Neighbourhood::box;
    enum class Radius { steps, given, automatic } radius = Radius::steps;
    double startRadius = 0.0, endRadius = 0.0;  // of Radius::given
    LearningRate rate = LearningRate::falling;

    bool asksForTopology() const { return grid.has_value() || toroidal; }
};

// Reads the options; raises a usage error naming the option for a word it
// does not know or a radius that is not a number of 0 or more.
KindChoice parseKindOptions(const KindOptionWords& words, const std::string& prefix = "--");

// The topology of a new map of `rows` rows: the one asked for, the plain
// one when none is. A toroidal hexagonal map needs an even number of rows.
MapTopology newMapTopology(const KindChoice& choice, int rows, const std::string& prefix = "--");

// Raises an error when the topology asked for contradicts that of the map
// `mapName` (read from its file): another grid, or --toroidal for a flat
// map. Options that ask nothing agree with every map.
void requireTopologyAgrees(const KindChoice& choice, const MapTopology& map, const std::string& mapName,
                           const std::string& prefix = "--");

// The way of training asked for, on the map of `grid` (the radius auto
// comes from its distances).
TrainingKind trainingKindFor(const KindChoice& choice, const MapGrid& grid);

// One line on a map's kind for a run's summary, "" for the plain topology
// and training: e.g. "map kind: hexagonal, toroidal; neighbourhood gaussian;
// radius 3.5 to 0 over the run; alpha 1\n".
std::string kindSummary(const MapTopology& topology, const TrainingKind& kind);
