/*
 * Copies the seven run parameters between one value and the process-wide variables, unchecked in
 * both directions.
 */
#include "maps/run_settings.h"

#include "parameters.h"

void applyRunSettings(const RunSettings& settings) {
    DIMENSION = settings.dimension;
    NumberOfDataInLine = settings.dataInLine;
    NumberOfLines = settings.lines;
    MaxNumberOfData = settings.maxData;
    NumberOfIteration = settings.iterations;
    MaxMapSize = settings.maxMapSize;
    Beta = settings.beta;
}

RunSettings currentRunSettings() {
    // Filled by position: all are int, so a swapped pair would still compile.
    return {DIMENSION, NumberOfDataInLine, NumberOfLines, MaxNumberOfData, NumberOfIteration, MaxMapSize, Beta};
}
