// The text of a param.dat: what somtool convert writes for a table, and what
// the tests and benchmarks write for their runs. One writer, so that every
// param.dat the project makes has the same labels and layout.
#pragma once

#include <string>

// The seven values of a param.dat, in the file's order.
struct ParameterValues {
    int dimension = 0;
    int dataInLine = 0;
    int lines = 0;
    int maxData = 0;
    int iterations = 0;
    int maxMapSize = 0;
    int beta = 0;
};

// Fourteen lines: for each parameter a label line naming it and saying what
// it is, then its value.
std::string formatParameterFile(const ParameterValues& values);
