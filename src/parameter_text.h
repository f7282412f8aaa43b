// The text of a param.dat: what somtool convert writes for a table, and what
// the tests and benchmarks write for their runs. One writer, so that every
// param.dat the project makes has the same labels and layout.
#pragma once

#include <string>

#include "maps/run_settings.h"

// Fourteen lines: for each parameter a label line naming it and saying what
// it is, then its value.
std::string formatParameterFile(const RunSettings& values);
