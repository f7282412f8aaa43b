// What a load of records gave: the count and the bits of every component of
// every record, or the error it raised. The loader's tests compare outcomes
// of different ways of loading the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_files.h"
#include "fixtures.h"
#include "parameters.h"

struct LoadOutcome {
    int count = -1;
    std::vector<std::uint64_t> bits;  // every component of every record
    std::string error;
};

// Runs `load` (which fills the slots and returns the count), then frees the
// records again.
inline LoadOutcome outcomeOf(const std::function<int(double**&)>& load) {
    LoadOutcome o;
    double** slots = nullptr;
    try {
        o.count = load(slots);
        for (int r = 0; r < o.count; ++r)
            for (int k = 0; k < DIMENSION; ++k) o.bits.push_back(bitsOf(slots[r][k]));
    } catch (const std::runtime_error& e) {
        o.error = e.what();
    }
    releaseRecords();
    return o;
}
