/*
 * Writes run settings as parameter-file text, a label line and then a value line for each, in the
 * order of RunSettings.
 */
#include "parameter_text.h"

std::string formatParameterFile(const RunSettings& values) {
    // A dimension of 3 gives the line "DIMENSION: components of every vector" and below it "3".
    const auto pair = [](const char* label, int value) { return std::string(label) + "\n" + std::to_string(value) + "\n"; };
    return pair("DIMENSION: components of every vector", values.dimension) +
           pair("NumberOfDataInLine: values on one data line", values.dataInLine) +
           pair("NumberOfLines: data lines per record", values.lines) +
           pair("MaxNumberOfData: most records taken from one data file", values.maxData) +
           pair("NumberOfIteration: training iterations", values.iterations) +
           pair("MaxMapSize: largest number of rows or columns of a map", values.maxMapSize) +
           pair("Beta: neighbourhood radius of the first iteration", values.beta);
}
