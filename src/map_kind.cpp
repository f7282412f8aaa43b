/*
 * Translates the enumerations of a map's kind to their words and back, and holds the one topology
 * and the one training kind that the whole process shares.
 */
#include "map_kind.h"

namespace {

MapTopology currentTopology;
TrainingKind currentKind;

}  // namespace

std::string_view gridName(GridShape grid) {
    return grid == GridShape::hexagonal ? "hexagonal" : "rectangular";
}

// The match is exact, case included: "Hexagonal" or an empty word gives nullopt.
std::optional<GridShape> gridNamed(std::string_view word) {
    if (word == "rectangular") return GridShape::rectangular;
    if (word == "hexagonal") return GridShape::hexagonal;
    return std::nullopt;
}

std::string_view neighbourhoodName(Neighbourhood neighbourhood) {
    switch (neighbourhood) {
        case Neighbourhood::bubble: return "bubble";
        case Neighbourhood::gaussian: return "gaussian";
        // Leaves the switch for the return below, which also answers a value outside the
        // enumerators.
        case Neighbourhood::box: break;
    }
    return "box";
}

std::optional<Neighbourhood> neighbourhoodNamed(std::string_view word) {
    if (word == "box") return Neighbourhood::box;
    if (word == "bubble") return Neighbourhood::bubble;
    if (word == "gaussian") return Neighbourhood::gaussian;
    return std::nullopt;
}

std::string_view scheduleName(RadiusSchedule schedule) {
    return schedule == RadiusSchedule::linear ? "linear" : "steps";
}

std::optional<RadiusSchedule> scheduleNamed(std::string_view word) {
    if (word == "steps") return RadiusSchedule::steps;
    if (word == "linear") return RadiusSchedule::linear;
    return std::nullopt;
}

// Refers to the live object: a reference kept across useMapTopology shows the new topology, so
// copy it to keep the old.
const MapTopology& mapTopology() { return currentTopology; }

void useMapTopology(const MapTopology& topology) { currentTopology = topology; }

const TrainingKind& trainingKind() { return currentKind; }

// Replaces every field, the radii included.
void useTrainingKind(const TrainingKind& kind) { currentKind = kind; }
