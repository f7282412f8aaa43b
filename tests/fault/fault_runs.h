// The runs that the fault tests disturb: a small training run whose earlier
// map files are in place, and the files it writes when nothing goes wrong.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "fixtures.h"

// The map files of a run, by name; a name that is no file has no entry.
using MapFiles = std::map<std::string, std::string>;

MapFiles mapFilesIn(const std::filesystem::path& directory);

// Two iterations on a 3 x 4 map of four components: weight.even,
// weight.odd and weight.final are each written once.
struct TwoIterationRun {
    Parameters parameters{.dimension = 4, .dataInLine = 2, .lines = 2, .maxData = 100,
                          .iterations = 2, .maxMapSize = 10, .beta = 1};
    std::string data;
    std::string earlierMap;  // the map of the run that left the earlier files
    std::string map;         // the map of the run under test

    TwoIterationRun();

    // A directory holding param.dat, the data file and both maps, with the
    // map files that a complete run from the earlier map left there.
    std::filesystem::path prepare(const std::string& name) const;

    // The map files that the run under test writes when nothing fails.
    MapFiles soundOutputs() const;
};
