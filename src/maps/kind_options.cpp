/*
 * Turns the option words for a map's shape and its training into checked settings, in stages. The
 * words are first taken off the argument list as plain text, then parsed into a KindChoice, which
 * is turned into the topology of a new map or compared with that of an existing one, and finally
 * into a TrainingKind for the grid at hand. The choice keeps "not asked for" apart from a chosen
 * grid or radius, so defaults and conflict checks can differ. The prefix passed along is put
 * before option names in messages.
 */
#include "maps/kind_options.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

#include "run_error.h"

namespace {

// Never returns, which lets parseKindOptions dereference its optionals right after a failed check.
[[noreturn]] void refuse(const std::string& prefix, const std::string& option, const std::string& expected,
                         const std::string& value) {
    raiseError(ErrorKind::usage, prefix + option + ": expected " + expected + ", got '" + value + "'");
}

// A radius: a finite number of 0 or more, the whole text of it.
std::optional<double> radiusNumber(const std::string& text) {
    double value = 0.0;
    const char* last = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), last, value);
    // from_chars stops at the first character it cannot use, so the end must be compared: "2.5x"
    // is refused. It also reads "inf" and "nan", hence the test for a finite value.
    if (text.empty() || result.ec != std::errc() || result.ptr != last || !std::isfinite(value) || value < 0.0)
        return std::nullopt;
    return value;
}

// The shortest text that reads back as `value`.
std::string numberText(double value) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no test.
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// Reads from the front and stops at the first word that is not one of these options, leaving it
// and what follows to the caller: "--topo hexagonal --toroidal a.txt" leaves "a.txt". A closing
// "--" is removed too. When an option is repeated, the last value stands. The list is changed only
// at the end, so an error leaves it whole.
KindOptionWords takeKindOptions(std::vector<std::string>& arguments) {
    KindOptionWords words;
    std::size_t taken = 0;
    while (taken < arguments.size()) {
        const std::string& argument = arguments[taken];
        if (argument == "--") {
            ++taken;
            break;
        }
        if (argument.rfind("--", 0) != 0) break;
        const std::size_t equals = argument.find('=');
        // For "--radius=5,1" the equals sign is at 8, so the name is the 6 characters from 2,
        // "radius".
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::optional<std::string>* slot = nullptr;
        if (name == "topo") slot = &words.topo;
        else if (name == "neighbourhood" || name == "neighborhood") slot = &words.neighbourhood;
        else if (name == "radius") slot = &words.radius;
        else if (name == "alpha") slot = &words.alpha;
        else if (name != "toroidal") break;
        // Counted only once the name is known; an unknown option has left the loop above and stays
        // in the list.
        ++taken;
        if (slot == nullptr) {
            if (equals != std::string::npos) raiseError(ErrorKind::usage, "option --toroidal takes no value");
            words.toroidal = true;
            continue;
        }
        // Keeps the spelling the user typed, so that a refusal names the option in the same way.
        if (name != "topo" && name != "radius" && name != "alpha") words.neighbourhoodSpelling = name;
        if (equals != std::string::npos) {
            *slot = argument.substr(equals + 1);
        } else {
            // taken already points past the option here. The next word is its value whatever it
            // looks like, so "--topo --toroidal" makes "--toroidal" the topo value.
            if (taken == arguments.size()) raiseError(ErrorKind::usage, "option --" + name + " needs a value");
            *slot = arguments[taken++];
        }
    }
    arguments.erase(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(taken));
    return words;
}

// An option without a word leaves its default in the choice. With prefix "--", the radius "5,x" is
// refused as "--radius: expected auto, R0 or R0,R1 (radii of 0 or more), got '5,x'".
KindChoice parseKindOptions(const KindOptionWords& words, const std::string& prefix) {
    KindChoice choice;
    if (words.topo) {
        choice.grid = gridNamed(*words.topo);
        if (!choice.grid) refuse(prefix, "topo", "one of rectangular, hexagonal", *words.topo);
    }
    choice.toroidal = words.toroidal;
    if (words.neighbourhood) {
        const std::optional<Neighbourhood> named = neighbourhoodNamed(*words.neighbourhood);
        if (!named) refuse(prefix, words.neighbourhoodSpelling, "one of box, bubble, gaussian", *words.neighbourhood);
        choice.neighbourhood = *named;
    }
    if (words.radius) {
        const std::string& text = *words.radius;
        if (text == "auto") {
            choice.radius = KindChoice::Radius::automatic;
        } else {
            // Without a comma the whole text is the start and the end is 0: "5" means 5 to 0,
            // "5,1" means 5 to 1. "5," and "5,1,2" are refused, as the part after the first comma
            // must be one whole number. The start may be below the end.
            const std::size_t comma = text.find(',');
            const std::optional<double> start = radiusNumber(text.substr(0, comma));
            const std::optional<double> end =
                comma == std::string::npos ? std::optional<double>(0.0) : radiusNumber(text.substr(comma + 1));
            if (!start || !end) refuse(prefix, "radius", "auto, R0 or R0,R1 (radii of 0 or more)", text);
            choice.radius = KindChoice::Radius::given;
            choice.startRadius = *start;
            choice.endRadius = *end;
        }
    }
    if (words.alpha) {
        // The text is compared as it stands, so "1.0" is refused; "falling" leaves the default
        // rate.
        if (*words.alpha == "1") choice.rate = LearningRate::mean;
        else if (*words.alpha != "falling") refuse(prefix, "alpha", "one of falling, 1", *words.alpha);
    }
    return choice;
}

// On a torus the last row borders row 0. With 4 rows, odd row 3 meets even row 0 and the shifts
// still alternate; with 5, rows 4 and 0 would share one shift.
MapTopology newMapTopology(const KindChoice& choice, int rows, const std::string& prefix) {
    const MapTopology topology{choice.grid.value_or(GridShape::rectangular), choice.toroidal};
    if (topology.grid == GridShape::hexagonal && topology.toroidal && rows % 2 != 0)
        raiseError(ErrorKind::usage, prefix + "toroidal: a toroidal hexagonal map has an even number of rows, not " +
                                         std::to_string(rows) + ", so that its rows' shifts alternate across the seam");
    return topology;
}

// Only what was asked for is compared. toroidal is a bare flag, so leaving it out does not ask for
// a flat map, and a toroidal map passes.
void requireTopologyAgrees(const KindChoice& choice, const MapTopology& map, const std::string& mapName,
                           const std::string& prefix) {
    if (choice.grid && *choice.grid != map.grid)
        raiseError(ErrorKind::usage, mapName + ": a " + std::string(gridName(map.grid)) + " map, but " + prefix +
                                         "topo asks for a " + std::string(gridName(*choice.grid)) + " one");
    if (choice.toroidal && !map.toroidal)
        raiseError(ErrorKind::usage, mapName + ": a flat map, but " + prefix + "toroidal asks for a toroidal one");
}

// With no radius option the schedule and radii keep TrainingKind's defaults. The automatic start
// comes from the grid, so pass the grid of the map to be trained.
TrainingKind trainingKindFor(const KindChoice& choice, const MapGrid& grid) {
    TrainingKind kind;
    kind.neighbourhood = choice.neighbourhood;
    kind.rate = choice.rate;
    if (choice.radius == KindChoice::Radius::given) {
        kind.schedule = RadiusSchedule::linear;
        kind.startRadius = choice.startRadius;
        kind.endRadius = choice.endRadius;
    } else if (choice.radius == KindChoice::Radius::automatic) {
        kind.schedule = RadiusSchedule::linear;
        kind.startRadius = gridDistanceQuantile(grid, 2.0 / 3.0);
        kind.endRadius = 0.0;
    }
    return kind;
}

// Returns an empty text when both topology and training are plain, otherwise one line that ends in
// a newline.
std::string kindSummary(const MapTopology& topology, const TrainingKind& kind) {
    if (topology.isPlain() && kind.isPlain()) return "";
    std::string line = "map kind: " + std::string(gridName(topology.grid)) + (topology.toroidal ? ", toroidal" : "") +
                       "; neighbourhood " + std::string(neighbourhoodName(kind.neighbourhood)) + "; radius ";
    // The start and end radii are named only under the linear schedule.
    line += kind.schedule == RadiusSchedule::linear
                ? numberText(kind.startRadius) + " to " + numberText(kind.endRadius) + " over the run"
                : "from Beta down by 1 per iteration";
    line += kind.rate == LearningRate::mean ? "; alpha 1\n" : "; alpha falling\n";
    return line;
}
